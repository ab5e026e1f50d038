// Writes the crafted recordings bench/archive_crafted.sh takes through the archive: identities
// with a NUL or with control characters, and recordings dated far from now.
//   archive_crafted DIR
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <cstdio>
#include <memory>

#include "recording/recording.h"
#include "recording/recording_file.h"
#include "recording/sample_recording.h"

namespace {

struct Crafted {
    const char* file;
    QString identity;
    QString description;
    int count;
    int intervalMinutes;
    LocalFields start;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: archive_crafted DIR\n");
        return 2;
    }
    const QDir dir(app.arguments()[1]);
    const QDate today = QDate::currentDate();
    const LocalFields now{today.year(), today.month(), 1, 8, 0, 0};
    const Crafted crafted[] = {
        {"nul-identity-1.mvrd", QString::fromLatin1("U\0AB0012345", 11), QString(), 2880, 5, now},
        {"nul-identity-2.mvrd", QString::fromLatin1("U\0CD0012345", 11), QString(), 2880, 5, now},
        {"control-identity.mvrd",
         QStringLiteral("U\t\n\x1b"
                        "0012345"),
         QStringLiteral("Cold\troom\n\x1b[2J\\3"), 2880, 5, now},
        // Up to the last year a file holds (3000): a logger whose interval ran wild.
        {"far-5000x99999min.mvrd", QStringLiteral("U2500000001"), QString(), 5000, 99999, now},
        {"far-30000x14000min.mvrd",
         QStringLiteral("U2500000002"),
         QString(),
         30000,
         14000,
         {2200, 1, 1, 0, 0, 0}},
        // From the first year a file holds, every minute: a clock that lost its battery.
        {"past-30000x1min.mvrd",
         QStringLiteral("U2500000003"),
         QString(),
         30000,
         1,
         {1900, 1, 1, 0, 0, 0}},
    };
    for (const Crafted& c : crafted) {
        auto r = std::make_unique<CRecording>();
        SampleSpec spec;
        spec.kind = kKindTemp;
        spec.count = c.count;
        spec.intervalMinutes = c.intervalMinutes;
        spec.start = c.start;
        spec.description = c.description;
        GenerateSampleRecording(*r, spec);
        if (!c.identity.isEmpty()) r->m_id = c.identity;
        CRecordingFile file(*r);
        Status written = file.Open(dir.filePath(QLatin1String(c.file)), CRecordingFile::kModeWrite);
        if (written) written = file.WriteRecording();
        if (!written) {
            std::fprintf(stderr, "archive_crafted: %s: %s\n", c.file,
                         qPrintable(written.Describe()));
            return 1;
        }
    }
    return 0;
}
