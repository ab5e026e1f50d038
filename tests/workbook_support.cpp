/*
 * Test helpers that move sheet data between workbook files and SheetTable values, where each
 * SheetTable is a sheet name plus rows of cell texts. ReadTables and WriteTables both go through a
 * WorkbookConnection opened with ConnectString, and they share one layout: row 0 holds the column
 * names and later rows hold the values. ReadWithXlrd instead runs the embedded Python dump as a
 * subprocess as an outside check, and its rows are the raw sheet grid with no header row set
 * apart. Failures are reported as gtest failures rather than exceptions.
 */
#include "workbook_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Debian's python, where python3-xlrd installs (a python on PATH may be another one).
const QString kPython = QStringLiteral("/usr/bin/python3");

// Typed: a text as it is, a number "n:3.0", a date "d:45356.0 YYYY-MM-DD" (with its format
// code unless General), a boolean "b:1", an error "e:7" (its code).
const char* const kXlrdDump = R"(
import json, sys, xlrd
typed = sys.argv[2] == "typed"
book = xlrd.open_workbook(sys.argv[1], formatting_info=typed)
def show(sheet, r, c):
    cell = sheet.cell(r, c)
    if not typed:
        return str(cell.value)
    if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        return ""
    if cell.ctype == xlrd.XL_CELL_TEXT:
        return cell.value
    kind = {xlrd.XL_CELL_NUMBER: "n", xlrd.XL_CELL_DATE: "d",
            xlrd.XL_CELL_BOOLEAN: "b", xlrd.XL_CELL_ERROR: "e"}[cell.ctype]
    text = "%s:%r" % (kind, cell.value)
    if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        code = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        if code != "General":
            text += " " + code
    return text
sheets = [{"name": s.name,
           "rows": [[show(s, r, c) for c in range(s.ncols)] for r in range(s.nrows)]}
          for s in book.sheets()]
sys.stdout.write(json.dumps(sheets))
)";

// Reports whether kPython exists and can import xlrd, so xlrd-based checks can be skipped on
// machines without it.
bool HaveXlrd() {
    // The static local runs the probe once per process and caches the result. A missing
    // interpreter, more than 30 seconds of waiting, a crash or a nonzero exit all count as false.
    static const bool have = [] {
        if (!QFileInfo::exists(kPython)) return false;
        QProcess probe;
        probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import xlrd")});
        return probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
               probe.exitCode() == 0;
    }();
    return have;
}

}  // namespace

// The single %2 fills both CREATE_DB and DBQ. For example, driver X and path /tmp/a.xls give
// DRIVER={X};…;CREATE_DB="/tmp/a.xls";DBQ=/tmp/a.xls.
QString ConnectString(const QString& path, const QString& driver) {
    return QStringLiteral(
               "DRIVER={%1};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;CREATE_DB=\"%2\";DBQ=%2")
        .arg(driver, path);
}

std::vector<SheetTable> ReadTables(const QString& path) {
    std::vector<SheetTable> tables;
    WorkbookConnection connection;
    QString error;
    // ADD_FAILURE is non-fatal, so the caller gets an empty vector and the test keeps running.
    if (!connection.Open(ConnectString(path), &error)) {
        ADD_FAILURE() << "opening " << path.toStdString() << ": " << error.toStdString();
        return tables;
    }
    for (const QString& name : connection.TableNames()) {
        // The fixed range A1:IV65536 spans 256 columns by 65536 rows.
        const auto query =
            connection.Query(QStringLiteral("SELECT * FROM [%1$A1:IV65536]").arg(name), &error);
        if (!query) {
            ADD_FAILURE() << "querying " << name.toStdString() << ": " << error.toStdString();
            // A sheet whose query fails is left out, so the result can hold fewer tables than
            // TableNames listed.
            continue;
        }
        SheetTable table{name, {}};
        QStringList names;
        for (int c = 0; c < query->ColumnCount(); ++c) names << query->ColumnName(c);
        table.rows.push_back(names);
        while (query->Next()) {
            QStringList row;
            for (int c = 0; c < query->ColumnCount(); ++c) row << query->Value(c);
            table.rows.push_back(row);
        }
        tables.push_back(table);
    }
    return tables;
}

std::optional<std::vector<SheetTable>> ReadWithXlrd(const QString& path, XlrdCells cells) {
    // nullopt means xlrd is unavailable. An empty vector with a recorded failure means xlrd ran
    // but could not read the file.
    if (!HaveXlrd()) return std::nullopt;
    std::vector<SheetTable> tables;
    QProcess python;
    python.start(kPython,
                 {QStringLiteral("-c"), QString::fromLatin1(kXlrdDump), path,
                  cells == XlrdCells::kTyped ? QStringLiteral("typed") : QStringLiteral("texts")});
    // The wait is capped at five minutes. A timeout counts as a failure the same way a nonzero
    // exit does.
    if (!python.waitForFinished(300000) || python.exitCode() != 0) {
        ADD_FAILURE() << "xlrd cannot read " << path.toStdString() << ": "
                      << python.readAllStandardError().toStdString();
        return tables;
    }
    const QJsonArray sheets = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue& sheet : sheets) {
        SheetTable table{sheet[QLatin1String("name")].toString(), {}};
        for (const QJsonValue& row : sheet[QLatin1String("rows")].toArray()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray()) cells << cell.toString();
            table.rows.push_back(cells);
        }
        tables.push_back(table);
    }
    return tables;
}

// Embedded quotes are doubled, so O'Brien becomes 'O''Brien'.
QString Literal(QString text) {
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QLatin1String("''")) +
           QLatin1Char('\'');
}

// Every value is written as a quoted text literal. For example, table S, columns {a,b} and row
// {x,y} give INSERT INTO [S$A1:IV65536] ([a], [b]) VALUES ('x', 'y').
QString InsertStatement(const QString& table, const QStringList& columns, const QStringList& row) {
    QStringList names, values;
    for (const QString& column : columns) names << QLatin1Char('[') + column + QLatin1Char(']');
    for (const QString& value : row) values << Literal(value);
    return QStringLiteral("INSERT INTO [%1$A1:IV65536] (%2) VALUES (%3)")
        .arg(table, names.join(QLatin1String(", ")), values.join(QLatin1String(", ")));
}

void WriteTables(const QString& path, const std::vector<SheetTable>& tables) {
    WorkbookConnection connection;
    QString error;
    // ASSERT_TRUE returns from this void function, so after any failed step later tables are not
    // written and Close is not reached.
    ASSERT_TRUE(connection.Open(ConnectString(path), &error)) << error.toStdString();
    for (const SheetTable& table : tables) {
        // Row 0 gives the column names, matching what ReadTables produces. Every column is created
        // as char(255).
        const QStringList& columns = table.rows.front();
        QStringList definitions;
        for (const QString& column : columns)
            definitions << QLatin1Char('[') + column + QStringLiteral("] char(255)");
        ASSERT_TRUE(connection.Execute(QStringLiteral("CREATE TABLE [%1] (%2)")
                                           .arg(table.name, definitions.join(QLatin1String(", "))),
                                       &error))
            << error.toStdString();
        // Starts at 1 because row 0 already became the column definitions.
        for (size_t r = 1; r < table.rows.size(); ++r)
            ASSERT_TRUE(
                connection.Execute(InsertStatement(table.name, columns, table.rows[r]), &error))
                << error.toStdString();
    }
    ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
}
