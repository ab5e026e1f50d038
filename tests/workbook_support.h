#pragma once

// What the workbook tests share: connecting to a workbook and reading its tables back, through
// the engine or through python3-xlrd where it is installed.
#include <QString>
#include <QStringList>
#include <optional>
#include <ostream>
#include <vector>

#include "export/workbook/workbook_connection.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// One sheet as a reader sees it: rows[0] holds the column names, every row as wide as the
// widest.
struct SheetTable {
    QString name;
    std::vector<QStringList> rows;
    bool operator==(const SheetTable&) const = default;
};

inline void PrintTo(const SheetTable& table, std::ostream* out) {
    *out << table.name.toStdString() << ": " << table.rows.size() << " rows";
    for (size_t r = 0; r < table.rows.size() && r < 6; ++r)
        *out << "\n  [" << table.rows[r].join(QLatin1Char('|')).left(200).toStdString() << "]";
}

// The connection string as the export builds it.
QString ConnectString(const QString& path,
                      const QString& driver = InstalledWorkbookDrivers().value(0));

// Every table of the workbook as a new connection reads it; fails the test when it cannot.
std::vector<SheetTable> ReadTables(const QString& path);

// The sheets as python3-xlrd reads them, or nothing when it is not installed: each cell's
// value as Python prints it, or typed (see kXlrdDump) to tell numbers, dates and their
// formats, booleans and errors from texts.
enum class XlrdCells { kTexts, kTyped };
std::optional<std::vector<SheetTable>> ReadWithXlrd(const QString& path,
                                                    XlrdCells cells = XlrdCells::kTexts);

// Makes the workbook at path hold these tables (created with CREATE TABLE, filled with INSERT
// INTO); fails the test on any refusal.
void WriteTables(const QString& path, const std::vector<SheetTable>& tables);

// A text as an SQL string literal.
QString Literal(QString text);

// The INSERT INTO statement for one row of a table.
QString InsertStatement(const QString& table, const QStringList& columns, const QStringList& row);
