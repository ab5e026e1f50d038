/*
 * Helpers shared by the tests for building recordings and recording files. LanguageScope sets the
 * global language and temperature unit for a test's lifetime and puts the language back to English
 * when it ends. FillKind1 builds a fixed three-reading recording. MakeFile and PlainBody are
 * inverses: one writes a 15-character header of five numbers and scrambles the body with a key
 * derived from them, the other reads those numbers back and descrambles. The remaining functions
 * write and read raw files or round-trip a recording through CRecordingFile, returning an empty
 * result on failure.
 */
#include "test_support.h"

#include <QFile>

#include "platform/system_language.h"
#include "recording/recording_file.h"
#include "recording/scramble.h"
#include "recording/units.h"
#include "texts/texts.h"

LanguageScope::LanguageScope(quint16 language, bool fahrenheit) {
    g_language = language;
    // Unit texts are rebuilt after the language changes so they follow it; the unit is chosen from
    // them afterwards.
    InitUnitTexts();
    g_tempUnit = fahrenheit ? g_unitF : g_unitC;
}

LanguageScope::~LanguageScope() {
    g_language = kLanguageEnglish;
    InitUnitTexts();
}

std::unique_ptr<CRecording> NewRecording() {
    return std::make_unique<CRecording>();
}

void FillKind1(CRecording& r) {
    // Reset first so no field from an earlier use survives; ComputeTimes and Evaluate run last,
    // after every field they read is set.
    r.Reset();
    r.m_id = QStringLiteral("U2500012345");
    r.m_kind = KindFromIdentity(r.m_id);
    r.m_startTime = MakeLocalTime({2020, 3, 5, 8, 30, 0});
    r.m_stopTime = MakeLocalTime({2020, 3, 6, 8, 30, 0});
    r.m_startText = QStringLiteral("2020-3-5 08:30");
    r.m_stopText = QStringLiteral("2020-3-6 08:30");
    r.m_interval = 30 * 60;
    r.m_intervalText = QStringLiteral("00:30:00");
    r.m_count = 3;
    r.m_countText = QStringLiteral("3");
    r.m_temps[0] = 4.10f;
    r.m_temps[1] = 5.25f;
    r.m_temps[2] = -3.50f;
    r.m_tempMax = 5.25f;
    r.m_tempMin = -3.50f;
    r.m_tempAvg = 1.95f;
    r.m_tempUpper = 5.0f;
    r.m_tempLower = 0.0f;
    r.m_tempAlarmOn = true;
    r.m_description = QStringLiteral("Cold room 3");
    r.m_present = kPresentId | kPresentStart | kPresentStop | kPresentInterval | kPresentCount |
                  kPresentDescription;
    r.m_dataState |= kDataReadings;
    r.m_shownCount = 3;
    r.ComputeTimes();
    r.Evaluate();
}

QByteArray Field(const char* text) {
    // Pads with spaces or cuts to exactly 7 bytes: "ab" becomes "ab" plus five spaces, "abcdefghi"
    // becomes "abcdefg".
    return QByteArray(text).leftJustified(7, ' ', true);
}

QByteArray MakeFile(const QByteArray& body, const QByteArray* description, const FileParts& parts) {
    QByteArray file;
    // Each header byte is written as a right-justified 3-wide decimal, e.g. 5 as "  5", so five
    // bytes take 15 characters.
    for (std::uint8_t h : parts.header) file += QByteArray::number(h).rightJustified(3, ' ');
    // A header whose third number is 0 has no key; such files are built only to be rejected.
    const std::uint8_t key =
        parts.header[2] == 0
            ? 0
            : scramble::DeriveKey(parts.header[0], parts.header[1], parts.header[2],
                                  parts.header[3], parts.header[4]);
    QByteArray stored(body.size(), '\0');
    scramble::Scramble(body.constData(), stored.data(), size_t(body.size()), key, parts.chain);
    file += stored;
    // The description is padded with NULs or cut to exactly 64 bytes.
    if (description) file += description->leftJustified(64, '\0', true);
    return file;
}

QByteArray PlainBody(const QByteArray& file, std::uint8_t chain) {
    std::uint8_t h[5];
    // Reads back the five 3-character groups MakeFile wrote.
    for (int i = 0; i < 5; ++i) h[i] = std::uint8_t(file.mid(3 * i, 3).trimmed().toInt());
    const std::uint8_t key = scramble::DeriveKey(h[0], h[1], h[2], h[3], h[4]);
    // Everything after the 15 header characters is descrambled, including any description appended
    // after the body.
    QByteArray plain(file.size() - 15, '\0');
    scramble::Descramble(file.constData() + 15, plain.data(), size_t(plain.size()), key, chain);
    return plain;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    f.write(bytes);
    return path;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // An unreadable file and an empty one both give an empty array.
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

QString SaveRecording(CRecording& r, const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    CRecordingFile file(r);
    if (!file.Open(path, CRecordingFile::kModeWrite) || !file.WriteRecording()) return QString();
    return path;
}

bool LoadRecording(CRecording& r, const QString& path) {
    CRecordingFile file(r);
    return file.Open(path, CRecordingFile::kModeRead) && file.ReadRecording();
}
