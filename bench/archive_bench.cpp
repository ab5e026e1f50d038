// Imports generated downloads into an archive and says how fast: N loggers x M readings, each
// logger a kind-4 recording at one-minute intervals with an excursion now and then. With
// --csv FILE it also writes the same readings as CSV (logger, epoch seconds, temperature,
// humidity, download, flags) for the database's own bulk load to be timed beside it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cmath>
#include <cstdio>

#include "archive/archive_download.h"
#include "archive/archive_store.h"

namespace {

ArchiveDownload Generate(int logger, int readings, time64 start) {
    ArchiveDownload d;
    d.identity = QStringLiteral("UTH%1").arg(logger, 8, 10, QLatin1Char('0'));
    d.kind = 4;
    d.description = QStringLiteral("Fridge %1").arg(logger);
    d.station = QStringLiteral("bench");
    d.start = start;
    d.interval = 60;
    d.limits = {true, 2, 8, true, 30, 70};
    d.fileBytes = QByteArray(64, char(logger));  // stands for the file; unique per logger
    d.sha256 = Sha256Hex(d.fileBytes + QByteArray::number(logger));
    d.readings.resize(size_t(readings));
    for (int i = 0; i < readings; ++i) {
        StoredReading& s = d.readings[size_t(i)];
        s.time = start + span64(i) * 60;
        // A day's swing, and a door left open for an hour every few days.
        s.temp = float(5 + 2.5 * std::sin(i * 2 * M_PI / 1440) + ((i % 5000) < 60 ? 4 : 0));
        s.humi = float(50 + 10 * std::cos(i * 2 * M_PI / 1440));
        s.flags = ReadingFlags(s.temp, s.humi, true, d.limits);
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString url, csv;
    int loggers = 200, readings = 50000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--db")) url = args[i + 1];
        if (args[i] == QLatin1String("--loggers")) loggers = args[i + 1].toInt();
        if (args[i] == QLatin1String("--readings")) readings = args[i + 1].toInt();
        if (args[i] == QLatin1String("--csv")) csv = args[i + 1];
    }
    ArchiveLocation location;
    std::unique_ptr<ArchiveStore> store;
    if (!ParseArchiveUrl(url, location) || !OpenArchive(location, store)) {
        std::fprintf(stderr, "archive_bench: cannot open %s\n", qPrintable(url));
        return 1;
    }
    if (location.engine == ArchiveLocation::Engine::kPostgres) store->Prepare(true);
    const time64 start = 1709625600;  // 2024-03-05 08:00 UTC
    QFile out(csv);
    if (!csv.isEmpty() && !out.open(QIODevice::WriteOnly)) return 1;
    qint64 importMs = 0;
    long long total = 0;
    for (int l = 0; l < loggers; ++l) {
        const ArchiveDownload d = Generate(l + 1, readings, start);
        if (!csv.isEmpty()) {
            QByteArray lines;
            for (const StoredReading& s : d.readings)
                lines += QByteArray::number(l + 1) + ',' + QByteArray::number(s.time) + ',' +
                         QByteArray::number(double(s.temp), 'f', 2) + ',' +
                         QByteArray::number(double(s.humi), 'f', 2) + ',' +
                         QByteArray::number(l + 1) + ',' + QByteArray::number(s.flags) + '\n';
            out.write(lines);
        }
        QElapsedTimer timer;
        timer.start();
        ImportCounts counts;
        if (const ArchiveResult r = store->Import(d, counts); !r) {
            std::fprintf(stderr, "archive_bench: %s\n", qPrintable(DescribeArchiveResult(r)));
            return 1;
        }
        importMs += timer.elapsed();
        total += counts.readingsNew;
    }
    std::printf("imported %lld readings of %d loggers in %.2f s: %.0f readings/s\n", total, loggers,
                double(importMs) / 1000.0,
                importMs > 0 ? double(total) * 1000.0 / double(importMs) : 0.0);
    return 0;
}
