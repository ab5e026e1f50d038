/*
 * Builds each message the workbook engine reports through its error out-parameters: a fixed
 * English sentence, with the table, column, path or reason inserted by QString::arg.
 */
#include "export/workbook/workbook_errors.h"

namespace workbook::errors {

QString NotOpen() {
    return QStringLiteral("The workbook connection is not open.");
}

QString AlreadyOpen() {
    return QStringLiteral("The workbook connection is already open.");
}

QString NoDriver() {
    return QStringLiteral("Data source name not found and no default driver specified.");
}

QString UnknownDriver(QStringView driver) {
    return QStringLiteral("Driver '%1' is not installed.").arg(driver);
}

QString NoPath() {
    return QStringLiteral("The connection string names no workbook (DBQ).");
}

QString FolderMissing(QStringView path) {
    return QStringLiteral("The folder of '%1' does not exist.").arg(path);
}

QString FileMissing(QStringView path) {
    return QStringLiteral("The workbook '%1' does not exist.").arg(path);
}

QString NotAWorkbook(QStringView path, QStringView reason) {
    // Both values go in with one arg call, so a '%1' or '%2' inside the path is not replaced a
    // second time by the reason.
    return QStringLiteral("'%1' is not a readable Excel workbook: %2").arg(path, reason);
}

QString ReadOnly() {
    return QStringLiteral("The workbook is opened read-only.");
}

QString WriteFailed(QStringView path, QStringView reason) {
    return QStringLiteral("Could not write the workbook '%1': %2").arg(path, reason);
}

QString TableExists(QStringView table) {
    return QStringLiteral("Table '%1' already exists.").arg(table);
}

QString TableMissing(QStringView table) {
    return QStringLiteral("Table '%1' does not exist.").arg(table);
}

QString BadSheetName(QStringView table) {
    // The rules listed are exactly those IsValidSheetName checks (length up to
    // kMaxSheetNameLength, the forbidden characters, the apostrophes), so the text and that
    // function must change together.
    return QStringLiteral(
               "'%1' is no valid sheet name: 1 to 31 characters, none of : \\ / ? * [ ], "
               "not starting or ending with an apostrophe.")
        .arg(table);
}

QString TooManyColumns(QStringView table) {
    // 256 here and 65536 in TableFull are kMaxColumns and kMaxRows written out, so the messages
    // must follow those constants.
    return QStringLiteral("Table '%1' would have more than 256 columns.").arg(table);
}

QString TableFull(QStringView table) {
    return QStringLiteral("Table '%1' is full: a sheet holds at most 65536 rows.").arg(table);
}

QString DuplicateColumn(QStringView column) {
    return QStringLiteral("Column '%1' is named twice in the statement.").arg(column);
}

QString UnknownColumn(QStringView column) {
    return QStringLiteral("Unknown column '%1' in INSERT INTO.").arg(column);
}

QString MoreValues() {
    return QStringLiteral("More values than columns in INSERT INTO.");
}

QString FewerValues() {
    return QStringLiteral("Fewer values than columns in INSERT INTO.");
}

QString TextTooLong() {
    // The two limits are kMaxLatin1Text and kMaxWideText worked out: (8224 - 3) + (8224 - 1) =
    // 16444, and with integer halves 4110 + 4111 = 8221.
    return QStringLiteral(
        "A text is longer than a cell holds: 16444 characters, or 8221 when any is beyond "
        "U+00FF.");
}

QString Unterminated() {
    return QStringLiteral("Unterminated string literal in statement.");
}

QString Syntax(QStringView detail) {
    // detail is appended after the colon as given, so the caller decides how the fault is
    // described.
    return QStringLiteral("Syntax error in statement: %1").arg(detail);
}

QString NotAQuery() {
    return QStringLiteral("Only SELECT statements return rows.");
}

QString IsAQuery() {
    return QStringLiteral("A SELECT statement is run as a query, not executed.");
}

}  // namespace workbook::errors
