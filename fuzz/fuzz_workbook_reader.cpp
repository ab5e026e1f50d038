// Any bytes given as an .xls file are read through the engine or refused with an error text;
// a workbook that opens reads back the same after the engine wrote it again.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "export/workbook/workbook_connection.h"

namespace {

QString ConnectString(const QString& path) {
    return QStringLiteral("DRIVER={%1};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;DBQ=%2")
        .arg(InstalledWorkbookDrivers().value(0), path);
}

// Every table's name, column names and rows, one text each.
QStringList Contents(WorkbookConnection& connection) {
    QStringList contents;
    for (const QString& table : connection.TableNames()) {
        QString error;
        const auto query = connection.Query("SELECT * FROM [" + table + "$A1:IV65536]", &error);
        if (!query) std::abort();
        QStringList names{table};
        for (int c = 0; c < query->ColumnCount(); ++c) names << query->ColumnName(c);
        contents << names.join(QChar(0));
        while (query->Next()) {
            QStringList row;
            for (int c = 0; c < query->ColumnCount(); ++c) row << query->Value(c);
            contents << row.join(QChar(0));
        }
    }
    return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.xls"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    QStringList contents;
    {
        WorkbookConnection connection;
        QString error;
        if (!connection.Open(ConnectString(path), &error)) {
            if (error.isEmpty()) std::abort();
            return 0;
        }
        // A change, so that closing writes the workbook again.
        connection.Execute(QStringLiteral("CREATE TABLE [Fuzz added] ([A] TEXT)"), &error);
        contents = Contents(connection);
        if (!connection.Close(&error)) std::abort();
    }
    WorkbookConnection again;
    QString error;
    if (!again.Open(ConnectString(path), &error) || Contents(again) != contents) std::abort();
    return 0;
}
