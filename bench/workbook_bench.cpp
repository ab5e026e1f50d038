// The workbook engine at the export's size: 60000 rows of four columns inserted one statement
// each and written as a workbook, then read back.
#include <benchmark/benchmark.h>

#include <QStringList>
#include <QTemporaryDir>

#include "export/workbook/workbook_connection.h"

namespace {

// Uses the first installed workbook driver, and CREATE_DB makes the file at path if it is not
// already there.
QString ConnectString(const QString& path) {
    return QStringLiteral(
               "DRIVER={%1};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;CREATE_DB=\"%2\";DBQ=%2")
        .arg(InstalledWorkbookDrivers().value(0), path);
}

// The statements as the export builds them.
const QStringList& Inserts() {
    // Built once on first use and kept for the whole run. For i = 61 it gives Num '62', time
    // 01:01:00, temperature 26.1 and humidity 56.1.
    static const QStringList statements = [] {
        QStringList list;
        for (int i = 0; i < 60000; ++i)
            list << QStringLiteral(
                        "INSERT INTO Data ( Num,  RecordTime,  Temperature,  Humidity ) VALUES( "
                        "'%1',  '2024-03-05 %2:%3:00',  '%4',  '%5' ) ")
                        .arg(i + 1)
                        .arg(i / 60 % 24, 2, 10, QChar('0'))
                        .arg(i % 60, 2, 10, QChar('0'))
                        .arg(20.0 + (i % 100) / 10.0, 0, 'f', 1)
                        .arg(50.0 + (i % 300) / 10.0, 0, 'f', 1);
        return list;
    }();
    return statements;
}

// Opens the connection, creates the four-column table, runs all 60000 inserts one statement at a
// time, and closes the connection.
void WriteExport(const QString& path) {
    WorkbookConnection connection;
    QString error;
    connection.Open(ConnectString(path), &error);
    connection.Execute(
        QStringLiteral("CREATE TABLE Data (  Num TEXT,  RecordTime TEXT,  Temperature TEXT,  "
                       "Humidity TEXT ) "),
        &error);
    for (const QString& statement : Inserts()) connection.Execute(statement, &error);
    connection.Close(&error);
}

void BM_WorkbookExport60000Rows(benchmark::State& state) {
    QTemporaryDir dir;
    // Building the 60000 statements here keeps that cost out of the timed loop.
    Inserts();
    // Every iteration writes to the same path in the temporary directory.
    for (auto _ : state) WriteExport(dir.filePath(QStringLiteral("export.xls")));
}
BENCHMARK(BM_WorkbookExport60000Rows)->Unit(benchmark::kMillisecond);

void BM_WorkbookRead60000Rows(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.xls"));
    // The file is written once before timing, so each iteration measures only opening it and
    // listing its tables.
    WriteExport(path);
    for (auto _ : state) {
        WorkbookConnection connection;
        QString error;
        connection.Open(ConnectString(path), &error);
        benchmark::DoNotOptimize(connection.TableNames());
    }
}
BENCHMARK(BM_WorkbookRead60000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
