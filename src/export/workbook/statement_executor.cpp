/*
 * Applies a parsed statement to the workbook's sheets, storing each cell as the number the shared
 * cell store's Intern returns. Each function runs all its checks before its first change, so a
 * refusal leaves the workbook as it was. CREATE TABLE appends the column names as a sheet's row.
 * INSERT maps each value to a column by name or by position and appends one row.
 */
#include "export/workbook/statement_executor.h"

#include <algorithm>
#include <array>
#include <bitset>

#include "export/workbook/workbook_errors.h"

namespace workbook {
namespace {

// Returns false so callers can write return Refuse(...); error may be null when no text is wanted.
bool Refuse(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// The text with a lone surrogate replaced (U+FFFD): a UTF-16 text other readers refuse.
QStringView Repaired(QStringView text, QString* repaired) {
    // Valid text is returned as it is; otherwise the round trip through UTF-8 rebuilds it in
    // *repaired, and the view stays good only until that string changes.
    if (text.isValidUtf16()) return text;
    *repaired = QString::fromUtf8(text.toUtf8());
    return *repaired;
}

bool CreateTable(Workbook& book, const Statement& statement, QString* error) {
    if (!IsValidSheetName(statement.table))
        return Refuse(error, errors::BadSheetName(statement.table));
    Sheet* sheet = book.FindSheet(statement.table);
    // A sheet of that name that is not a table is reused in place instead of adding a second
    // sheet.
    if (sheet && sheet->IsTable()) return Refuse(error, errors::TableExists(sheet->Name()));
    if (statement.columns.size() > size_t(kMaxColumns))
        return Refuse(error, errors::TooManyColumns(statement.table));
    for (size_t i = 0; i < statement.columns.size(); ++i) {
        const QStringView name = statement.columns[i];
        if (!FitsInCell(name)) return Refuse(error, errors::TextTooLong());
        // Names are compared without case, so "Id" followed by "ID" is refused.
        for (size_t j = 0; j < i; ++j)
            if (statement.columns[j].compare(name, Qt::CaseInsensitive) == 0)
                return Refuse(error, errors::DuplicateColumn(name));
    }
    if (!sheet) {
        QString name;
        // The sheet is added only once every check has passed.
        book.sheets.emplace_back(Repaired(statement.table, &name).toString());
        sheet = &book.sheets.back();
    }
    std::array<quint32, kMaxColumns> header;
    QString repaired;
    // repaired is reused on each pass; Intern consumes the view before the next pass overwrites
    // it.
    for (size_t i = 0; i < statement.columns.size(); ++i)
        header[i] = book.cells->Intern(Repaired(statement.columns[i], &repaired));
    sheet->AppendRow(std::span<const quint32>(header).first(statement.columns.size()));
    return true;
}

bool DropTable(Workbook& book, const Statement& statement, QString* error) {
    Sheet* sheet = book.FindSheet(statement.table);
    if (!sheet || !sheet->IsTable()) return Refuse(error, errors::TableMissing(statement.table));
    // The sheet itself stays, empty, where it was: a later CREATE TABLE fills it again.
    sheet->Clear();
    return true;
}

bool Insert(Workbook& book, const Statement& statement, QString* error) {
    Sheet* sheet = book.FindSheet(statement.table);
    if (!sheet || !sheet->IsTable()) return Refuse(error, errors::TableMissing(statement.table));
    const size_t valueCount = statement.values.size();
    // No sheet has more columns than this: more values are refused below, before any is used.
    if (valueCount > size_t(kMaxColumns)) return Refuse(error, errors::MoreValues());
    // Where each value goes.
    std::array<int, kMaxColumns> targets;
    int rowWidth = 0;
    // With a column list each name is matched against the header, and the row is as wide as the
    // rightmost named column. For columns (C, A) of a sheet with A, B, C and values ('x', 'y'),
    // targets are 2 and 0, the width is 3 and the row is y, empty, x.
    if (statement.columnList) {
        std::bitset<kMaxColumns> used;
        for (size_t i = 0; i < statement.columns.size(); ++i) {
            const QStringView name = statement.columns[i];
            const int column = sheet->FindColumn(name, *book.cells, int(i));
            if (column < 0) return Refuse(error, errors::UnknownColumn(name));
            if (used.test(size_t(column))) return Refuse(error, errors::DuplicateColumn(name));
            used.set(size_t(column));
            // Only values that exist get a target; a count mismatch is refused after the loop, so
            // unknown or repeated names are reported first.
            if (i < valueCount) targets[i] = column;
            rowWidth = std::max(rowWidth, column + 1);
        }
        if (valueCount > statement.columns.size()) return Refuse(error, errors::MoreValues());
        if (valueCount < statement.columns.size()) return Refuse(error, errors::FewerValues());
    } else {
        // Without a list the values must match the sheet's width exactly, first value to first
        // column.
        if (valueCount > size_t(sheet->Width())) return Refuse(error, errors::MoreValues());
        if (valueCount < size_t(sheet->Width())) return Refuse(error, errors::FewerValues());
        for (size_t i = 0; i < valueCount; ++i) targets[i] = int(i);
        rowWidth = int(valueCount);
    }
    for (const SqlValue& value : statement.values)
        if (!FitsInCell(value.View())) return Refuse(error, errors::TextTooLong());
    if (sheet->RowCount() >= kMaxRows) return Refuse(error, errors::TableFull(sheet->Name()));

    std::array<quint32, kMaxColumns> row;
    // Columns that get no value stay kNoCell, as do NULL and empty values below.
    std::fill_n(row.begin(), rowWidth, kNoCell);
    QString repaired;
    for (size_t i = 0; i < valueCount; ++i) {
        const SqlValue& value = statement.values[i];
        // An empty text is an empty cell, as a spreadsheet keeps it.
        if (!value.null && !value.View().isEmpty())
            row[size_t(targets[i])] = book.cells->Intern(Repaired(value.View(), &repaired));
    }
    sheet->AppendRow(std::span<const quint32>(row).first(size_t(rowWidth)));
    return true;
}

}  // namespace

bool ExecuteStatement(Workbook& book, const Statement& statement, QString* error) {
    switch (statement.kind) {
        case Statement::Kind::kCreateTable:
            return CreateTable(book, statement, error);
        case Statement::Kind::kDropTable:
            return DropTable(book, statement, error);
        case Statement::Kind::kInsert:
            return Insert(book, statement, error);
        case Statement::Kind::kSelect:
            break;
    }
    // SELECT, and any kind the switch does not return for, is refused as a query.
    return Refuse(error, errors::IsAQuery());
}

}  // namespace workbook
