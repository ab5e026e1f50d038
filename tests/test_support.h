#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <memory>

#include "recording/recording.h"

// Sets the language and the unit texts for one test and puts the defaults back afterwards.
class LanguageScope {
  public:
    explicit LanguageScope(quint16 language, bool fahrenheit = false);
    ~LanguageScope();
};

// A recording as the foundation tests use it: allocated on the heap, created after the
// language was chosen so that the captions follow it.
std::unique_ptr<CRecording> NewRecording();

// The worked kind-1 recording: U2500012345, 2020-03-05 08:30 to 2020-03-06 08:30, every 30
// minutes, readings 4.10, 5.25, -3.50, limits 0..5, described "Cold room 3", evaluated.
void FillKind1(CRecording& r);

// A 7-character number field as the file holds it ("5.25   ").
QByteArray Field(const char* text);

// Assembles a recording file from a plain body: the header numbers, the scrambled body and,
// when given, the description bytes padded to 64.
struct FileParts {
    std::uint8_t header[5] = {17, 200, 9, 33, 71};
    std::uint8_t chain = 0x4D;
};
QByteArray MakeFile(const QByteArray& body, const QByteArray* description,
                    const FileParts& parts = FileParts());

// The plain body of a file (its descrambled bytes after the header), using its own header.
QByteArray PlainBody(const QByteArray& file, std::uint8_t chain = 0x4D);

// Writes bytes to a file in the folder and returns its path.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Writes the recording with the real writer; returns the path or an empty text on failure.
QString SaveRecording(CRecording& r, const QTemporaryDir& dir, const QString& name);
// Reads a file with the real reader.
bool LoadRecording(CRecording& r, const QString& path);

#ifdef MOLVANE_README
#include <QFile>

// The lines of README.md after the one `opening` is on, up to `closing`; empty when either is
// missing. The tests run what the README tells its reader to run.
inline QString ReadmeBlock(const QString& opening, const QString& closing) {
    QFile readme(QStringLiteral(MOLVANE_README));
    if (!readme.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype at = text.indexOf(opening);
    if (at < 0) return {};
    const qsizetype from = text.indexOf(QLatin1Char('\n'), at) + 1;
    const qsizetype to = text.indexOf(closing, from);
    return to < 0 ? QString() : text.mid(from, to - from);
}
#endif
