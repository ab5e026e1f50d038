#pragma once

#include <QString>
#include <QStringView>
#include <deque>
#include <vector>

// Turns one SQL statement of the few shapes the export speaks into its parts, with a
// hand-written scanner: the export sends one statement per row, tens of thousands per file.
namespace workbook {

struct SqlValue {
    // The literal's characters between the apostrophes; unescaped holds them when the
    // literal had doubled apostrophes.
    QStringView text;
    QString unescaped;
    bool escaped = false;
    bool null = false;

    QStringView View() const { return escaped ? QStringView(unescaped) : text; }
};

struct Statement {
    enum class Kind { kCreateTable, kDropTable, kInsert, kSelect };
    Kind kind = Kind::kSelect;
    // The sheet's name, without brackets and without a cell range ("Data" of "[Data$A1:IV3]").
    QStringView table;
    // CREATE TABLE: the new columns. INSERT INTO: the named columns, if any were named.
    std::vector<QStringView> columns;
    bool columnList = false;
    std::vector<SqlValue> values;
    // Bracketed names with a doubled ']' in them, unescaped: the views above point here then.
    std::deque<QString> unescapedNames;
};

// Parses text into out (whose views point into text, or into out's unescaped names). In
// brackets, "]]" stands for ']'. False with the error text for anything
// but CREATE TABLE, DROP TABLE, INSERT INTO and SELECT * in their accepted forms.
bool ParseStatement(QStringView text, Statement* out, QString* error);

// The sheet name of a table name: "Data$A1:IV65536" and "Data$" name the sheet "Data".
QStringView SheetNameOf(QStringView tableName);

}  // namespace workbook
