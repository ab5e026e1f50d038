/*
 * Keeps a sheet in memory as stored rows and writes the whole of it back on each change. The sheet
 * is either a workbook sheet reached through a WorkbookConnection with SQL statements, or a
 * delimited text file. Each row of m_rows holds its fields in double quotes joined by m_separator;
 * row 1 is the header and data rows start at 2. SetHeaderRow, PutRow and PutCell change m_rows and
 * then call WriteBack unless m_deferWrites is set: it drops and recreates the workbook table, or
 * rewrites the file through SaveFile. The constructor reads the sheet and, when asked, first
 * writes a backup of it. ExportList stands apart: it creates tables straight from an ExportTable.
 */
#include "export/spread_sheet.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <vector>

#include "export/workbook/workbook_connection.h"
#include "platform/log.h"
#include "platform/save_file.h"

namespace {

// Base name of a workbook backup; FreeBackupName appends 2, 3 and so on when the name is taken.
const QString kBackupSheet = QStringLiteral("CSpreadSheetBackup");
// Joins the quoted fields of a stored row in workbook mode; text files use the separator the
// caller gives.
const QString kWorkbookSeparator = QStringLiteral(",;.?");
// The first table of an exported list holds rows 0 to this; the rest go to a second one.
constexpr int kLastRowOfFirstTable = 50000;
// How many rows between two progress reports.
constexpr int kProgressEvery = 1000;

// A table or column name in brackets, a ']' in it doubled as the statement grammar takes it.
QString Bracketed(QString name) {
    // A name "a]b" becomes "[a]]b]".
    name.replace(QLatin1Char(']'), QLatin1String("]]"));
    return QLatin1Char('[') + name + QLatin1Char(']');
}

QString SheetRange(const QString& sheet) {
    // "Data" gives "[Data$A1:IV65536]", the sheet's whole cell range, used to read or drop a sheet
    // that exists.
    return Bracketed(sheet + QStringLiteral("$A1:IV65536"));
}

}  // namespace

QString ChooseExcelDriver(const QStringList& driverNames) {
    // The first driver whose name holds "Excel", case-sensitively; an empty result makes
    // ExportList tell the user and stop.
    for (const QString& name : driverNames)
        if (name.contains(QLatin1String("Excel"), Qt::CaseSensitive)) return name;
    return QString();
}

QString FindExcelDriverName() {
    return ChooseExcelDriver(InstalledWorkbookDrivers());
}

QString WorkbookConnectString(const QString& driver, const QString& path) {
    // Braced, with '}' doubled, as the connection-string grammar allows: a path holding ';',
    // '=', quotes or braces names exactly that file (unbraced, "a;b.xls" named "a").
    QString braced = path;
    braced.replace(QLatin1Char('}'), QLatin1String("}}"));
    braced = QLatin1Char('{') + braced + QLatin1Char('}');
    // The same braced path serves as both CREATE_DB and DBQ, and FIRSTROWHASNAMES=1 makes the
    // first row the column names, the header in row 1 of m_rows.
    return QStringLiteral(
               "DRIVER={%1};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;CREATE_DB=%2;DBQ=%3")
        .arg(driver, braced, braced);
}

QString SqlQuoted(const QString& text) {
    // Only apostrophes are doubled ("it's" becomes "it''s"); the caller adds the surrounding
    // quotes.
    if (!text.contains(QLatin1Char('\''))) return text;
    QString quoted = text;
    return quoted.replace(QLatin1Char('\''), QLatin1String("''"));
}

CSpreadSheet::CSpreadSheet(const QString& file, const QString& sheetOrSeparator, bool backup,
                           WorkbookConnection* shared)
    : m_file(file), m_backup(backup) {
    // The mode follows the extension in any case, and sheetOrSeparator is the sheet name for a
    // workbook or the separator for a text file.
    m_isExcel = file.right(4).toLower() == QLatin1String(".xls");
    if (m_isExcel) {
        m_sheetName = sheetOrSeparator;
        m_separator = kWorkbookSeparator;
        // A shared connection is used as given and never opened or closed here; otherwise this
        // object owns one.
        if (shared) {
            m_database = shared;
        } else {
            m_ownDatabase = std::make_unique<WorkbookConnection>();
            m_database = m_ownDatabase.get();
        }
        FindExcelDriver();
        m_connectString = WorkbookConnectString(m_excelDriver, m_file);
        // A backup is made only of a sheet that was read with columns. With m_sheetRead false,
        // WriteWorkbook creates the free backup name instead of dropping a table; then the real
        // name and state come back.
        if (OpenSheet() && m_backup && m_sheetRead) {
            const QString sheet = m_sheetName;
            m_sheetName = FreeBackupName();
            m_sheetRead = false;
            // m_backupFailed keeps the failure and m_backup is cleared, so the export can refuse
            // to touch the sheet.
            if (!WriteBack()) {
                m_backup = false;
                m_backupFailed = true;
            }
            m_sheetRead = true;
            m_sheetName = sheet;
            // The backup's row reads moved m_currentRow, so it is put back to the header.
            m_currentRow = 1;
        }
    } else {
        m_separator = sheetOrSeparator;
        // The text backup is the same file with ".bak" added; m_writingBackup makes WriteTextFile
        // treat that name as the program's.
        if (OpenSheet() && m_backup && m_sheetRead) {
            const QString file = m_file;
            m_file = file + QStringLiteral(".bak");
            m_writingBackup = true;
            if (!WriteBack()) m_backup = false;
            m_writingBackup = false;
            m_file = file;
        }
    }
}

CSpreadSheet::~CSpreadSheet() {
    // Only an owned connection is closed here, and its close error is dropped.
    if (m_ownDatabase) {
        QString ignored;
        m_ownDatabase->Close(&ignored);
    }
}

QString CSpreadSheet::FreeBackupName() {
    // An earlier backup is the user's data too: never written over.
    Connect();
    const QStringList tables = m_database->TableNames();
    Disconnect();
    auto taken = [&](const QString& name) { return tables.contains(name, Qt::CaseInsensitive); };
    QString name = kBackupSheet;
    // With CSpreadSheetBackup and CSpreadSheetBackup2 present in any case, the name is
    // CSpreadSheetBackup3.
    for (int n = 2; taken(name); ++n) name = kBackupSheet + QString::number(n);
    return name;
}

void CSpreadSheet::FindExcelDriver() {
    m_excelDriver = FindExcelDriverName();
}

void CSpreadSheet::Tell(const QString& message) {
    // The message goes to the callback when one is set, otherwise to the file log as a warning.
    if (m_showMessage)
        m_showMessage(message);
    else
        qCWarning(lcFile).noquote() << message;
}

void CSpreadSheet::Connect() {
    // A shared connection stays open for its owner, who writes or discards the whole.
    if (!m_ownDatabase) return;
    QString error;
    // A failed open throws, so any method that calls Connect can leave through DatabaseError.
    if (!m_database->Open(m_connectString, &error)) throw DatabaseError(error);
}

void CSpreadSheet::Disconnect() {
    if (!m_ownDatabase) return;
    QString error;
    // A close failure is kept in m_lastError rather than thrown.
    if (!m_database->Close(&error)) m_lastError = error;
}

QString CSpreadSheet::StoredRow(const QStringList& values) const {
    QString row;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) row += m_separator;
        // Values ["a","b"] with separator "," are stored as "a","b", each value in quotes;
        // SplitStoredRow takes them apart again.
        row += QLatin1Char('"') + values[i] + QLatin1Char('"');
    }
    return row;
}

bool CSpreadSheet::OpenSheet() {
    // Text mode: every line becomes a stored row. The width is that of the widest row, and a file
    // of at least one line counts as read. Only a file that will not open returns false.
    if (!m_isExcel) {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            m_lastError = QStringLiteral("Error in opening file\n");
            return false;
        }
        QTextStream in(&file);
        in.setEncoding(QStringConverter::Utf8);
        m_rows.clear();
        while (!in.atEnd()) m_rows << in.readLine();
        m_totalRows = int(m_rows.size());
        m_fieldNames.clear();
        m_totalColumns = 0;
        // Row 1 is read into the field names.
        if (m_totalRows > 0) SplitStoredRow(m_fieldNames, 1);
        for (int i = 1; i <= m_totalRows; ++i) {
            QStringList values;
            SplitStoredRow(values, i);
            m_totalColumns = std::max(m_totalColumns, int(values.size()));
        }
        if (m_totalColumns != 0) m_sheetRead = true;
        m_currentRow = 1;
        return true;
    }

    // Workbook mode: the whole range is selected. A refused query, such as for a missing sheet,
    // returns false and leaves the rows and m_sheetRead as they were.
    Connect();
    QString error;
    std::unique_ptr<WorkbookQuery> query =
        m_database->Query(QStringLiteral("SELECT * FROM %1").arg(SheetRange(m_sheetName)), &error);
    if (!query) {
        Disconnect();
        return false;
    }
    m_totalColumns = query->ColumnCount();
    // Only a sheet with columns replaces the rows held; a result with none leaves them unchanged.
    if (m_totalColumns > 0) {
        m_rows.clear();
        m_fieldNames.clear();
        m_sheetRead = true;
        m_totalRows = 1;
        // An empty header cell gets the name a spreadsheet driver gives it: F and its column.
        for (int c = 0; c < m_totalColumns; ++c) {
            const QString name = query->ColumnName(c);
            // Column 3 with an empty header becomes F3.
            m_fieldNames << (name.isEmpty() ? QStringLiteral("F%1").arg(c + 1) : name);
        }
        // The header is stored as row 1, so data rows number from 2 as in text mode.
        m_rows << StoredRow(m_fieldNames);
        while (query->Next()) {
            ++m_totalRows;
            QStringList values;
            for (int c = 0; c < m_totalColumns; ++c) values << query->Value(c);
            m_rows << StoredRow(values);
        }
    }
    // The query is released before the connection it reads from is closed.
    query.reset();
    Disconnect();
    m_currentRow = 1;
    return true;
}

bool CSpreadSheet::WriteBack() {
    return m_isExcel ? WriteWorkbook() : WriteTextFile();
}

bool CSpreadSheet::WriteWorkbook() {
    // The statements run in order: the old table is dropped, it is created again with every field
    // as char(255), and then each data row is inserted.
    Connect();
    QString error;
    // The engine's error is kept, an owned connection is closed, and the write reports false.
    auto refused = [&] {
        m_lastError = error;
        Disconnect();
        return false;
    };
    QString statement;
    // A table that was read exists and is dropped through its range; a new name such as a backup
    // is only created.
    if (m_sheetRead) {
        if (!m_database->Execute(QStringLiteral("DROP TABLE %1").arg(SheetRange(m_sheetName)),
                                 &error))
            return refused();
        statement = QStringLiteral("CREATE TABLE %1 (").arg(SheetRange(m_sheetName));
    } else {
        statement = QStringLiteral("CREATE TABLE %1 (").arg(Bracketed(m_sheetName));
    }
    for (const QString& name : m_fieldNames)
        statement += Bracketed(name) + QStringLiteral(" char(255), ");
    statement.chop(2);
    statement += QLatin1Char(')');
    if (!m_database->Execute(statement, &error)) return refused();
    if (!m_sheetRead) {
        m_totalColumns = int(m_fieldNames.size());
        m_sheetRead = true;
    }
    // k counts data rows from 1 while reading stored row k + 1, so the header is never inserted as
    // data.
    for (int k = 1; k < m_totalRows; ++k) {
        SplitStoredRow(m_rowValues, k + 1);
        statement = QStringLiteral("INSERT INTO %1 (")
                        .arg(Bracketed(m_sheetName + QStringLiteral("$A1:IV%1").arg(k)));
        for (qsizetype i = 0; i < m_rowValues.size(); ++i)
            statement += Bracketed(m_fieldNames.value(i)) + QStringLiteral(", ");
        statement.chop(2);
        statement += QStringLiteral(") VALUES (");
        for (const QString& value : m_rowValues)
            statement += QLatin1Char('\'') + SqlQuoted(value) + QStringLiteral("', ");
        statement.chop(2);
        statement += QLatin1Char(')');
        if (!m_database->Execute(statement, &error)) return refused();
    }
    // A full write ends any deferral, so later edits write at once again.
    m_deferWrites = false;
    // A shared connection stays open for its owner; an owned one is closed here, and only a good
    // close counts as written.
    if (!m_ownDatabase) return true;
    QString closeError;
    const bool written = m_database->Close(&closeError);
    if (!written) m_lastError = closeError;
    return written;
}

bool CSpreadSheet::WriteTextFile() {
    // The backup's name is ours: a link there is never followed.
    SaveFile file(m_file, m_writingBackup ? NameOrigin::kProgram : NameOrigin::kUser);
    if (file.open(QIODevice::WriteOnly)) {
        QByteArray bytes;
        // Every row ends in CRLF and the file is committed in one piece or not at all.
        for (const QString& row : m_rows) bytes += row.toUtf8() + "\r\n";
        if (file.write(bytes) == bytes.size() && file.commit()) return true;
    }
    m_lastError = QStringLiteral("Error writing file\n");
    return false;
}

bool CSpreadSheet::WriteIfNotDeferred() {
    // While writes are deferred this reports success without writing.
    return m_deferWrites || WriteBack();
}

bool CSpreadSheet::SplitStoredRow(QStringList& values, int row) {
    // Row 0 means the current row; any other row becomes the current one. The current row then
    // advances, so repeated calls with 0 walk down the sheet.
    if (row == 0)
        row = m_currentRow;
    else
        m_currentRow = row;
    if (row < 1 || row > m_rows.size()) {
        m_lastError =
            QStringLiteral("Desired row is greater than total number of rows in spreadsheet\n");
        return false;
    }
    ++m_currentRow;
    const QString& stored = m_rows[row - 1];
    const QString quoted = QLatin1Char('"') + m_separator + QLatin1Char('"');
    // With separator ",", the stored "a","b" splits on "," into "a and b", and the outer quotes
    // are then stripped, giving a and b.
    if (stored.contains(quoted)) {
        values = stored.split(quoted);
        if (values.front().startsWith(QLatin1Char('"'))) values.front().remove(0, 1);
        if (values.back().endsWith(QLatin1Char('"'))) values.back().chop(1);
    } else if (!m_separator.isEmpty() && stored.contains(m_separator)) {
        values = stored.split(m_separator);
    } else {
        // A row without a separator is one field, its surrounding quotes removed.
        QString value = stored;
        if (value.startsWith(QLatin1Char('"'))) {
            value.remove(0, 1);
            if (value.endsWith(QLatin1Char('"'))) value.chop(1);
        }
        values = QStringList{value};
    }
    return true;
}

bool CSpreadSheet::SetHeaderRow(const QStringList& names, bool replace) {
    // With replace the names form a new header; otherwise they are appended to the current one. A
    // name repeated within names or already kept is refused.
    QStringList header = replace ? QStringList() : m_fieldNames;
    QSet<QString> seen(header.begin(), header.end());
    for (const QString& name : names) {
        if (seen.contains(name)) {
            m_lastError = QStringLiteral("Duplicate header row field:%1\n").arg(name);
            return false;
        }
        seen.insert(name);
        header << name;
    }
    // A header cannot shrink below the columns already in use.
    if (header.size() < m_totalColumns) {
        m_lastError = QStringLiteral(
            "Number of columns in new header row cannot be less than the number of columns in "
            "previous header row");
        return false;
    }
    m_fieldNames = header;
    m_totalColumns = int(header.size());
    if (m_rows.isEmpty()) {
        m_rows << StoredRow(header);
        m_totalRows = 1;
    } else {
        m_rows[0] = StoredRow(header);
    }
    // A failed write replaces the lower error with this one.
    if (!WriteIfNotDeferred()) {
        m_lastError = QStringLiteral("Problems with adding headers\n");
        return false;
    }
    return true;
}

bool CSpreadSheet::PutRow(const QStringList& values, int row, bool replace) {
    // A header is required, and a row wider than it is refused; a shorter row is padded with empty
    // values.
    if (m_fieldNames.isEmpty()) {
        m_lastError = QStringLiteral("No header row. Add header row first\n");
        return false;
    }
    if (values.size() > m_totalColumns) {
        m_lastError = QStringLiteral(
            "Number of columns to be added cannot be greater than the number of fields\n");
        return false;
    }
    QStringList full = values;
    while (full.size() < m_totalColumns) full << QString();
    // Skipped rows are filled with empty values, a blank in a workbook's cells.
    const QStringList empty(m_totalColumns, m_isExcel ? QStringLiteral(" ") : QString());
    // A row at or below 0, or past the end, is appended. With 3 rows held and row 6 asked, rows 4
    // and 5 are filled empty and the values become row 6.
    if (row <= 0 || row > m_totalRows) {
        while (row > m_totalRows + 1) {
            m_rows << StoredRow(empty);
            ++m_totalRows;
        }
        m_rows << StoredRow(full);
        ++m_totalRows;
    } else if (replace) {
        m_rows[row - 1] = StoredRow(full);
    } else {
        m_rows.insert(row - 1, StoredRow(full));
        ++m_totalRows;
    }
    return WriteIfNotDeferred();
}

bool CSpreadSheet::PutCell(const QString& value, int column, int row) {
    // Columns count from 1.
    if (column == 0) {
        m_lastError = QStringLiteral("Column cannot be zero\n");
        return false;
    }
    if (column > m_totalColumns) {
        m_lastError =
            QStringLiteral("Cell column to be added cannot be greater than the number of fields\n");
        return false;
    }
    // A row that does not exist yet gets a new row holding only this cell. Writes are deferred
    // around PutRow so that only one write follows, and the caller's own deferral is restored
    // first.
    if (row <= 0 || row > m_totalRows) {
        QStringList values(m_totalColumns, QString());
        values[column - 1] = value;
        const bool deferred = m_deferWrites;
        m_deferWrites = true;
        const bool put = PutRow(values, row);
        m_deferWrites = deferred;
        return put && WriteIfNotDeferred();
    }
    QStringList values;
    // An existing row is split, padded to the width and stored again with the one cell changed.
    if (!SplitStoredRow(values, row)) return false;
    while (values.size() < m_totalColumns) values << QString();
    values[column - 1] = value;
    m_rows[row - 1] = StoredRow(values);
    return WriteIfNotDeferred();
}

bool CSpreadSheet::PutCell(const QString& value, const QString& field, int row) {
    // ColumnNumber already set the error when it returns 0.
    const int column = ColumnNumber(field);
    return column != 0 && PutCell(value, column, row);
}

bool CSpreadSheet::UpdateRowsWhere(const QStringList& newValues, const QStringList& conditions) {
    // Workbook only. Values and conditions pair with field names by position: fields [A],[B] with
    // {"x"} and {"y"} give UPDATE [s] SET [A]='x' WHERE ([A]='y'). The sheet is read again
    // afterwards so the rows held match the table.
    if (!m_isExcel) {
        m_lastError = QStringLiteral("Function not available for text delimited file\n");
        return false;
    }
    QString statement = QStringLiteral("UPDATE %1 SET ").arg(Bracketed(m_sheetName));
    for (qsizetype i = 0; i < newValues.size() && i < m_fieldNames.size(); ++i)
        statement +=
            Bracketed(m_fieldNames[i]) + QStringLiteral("='%1', ").arg(SqlQuoted(newValues[i]));
    // chop(2) removes the last ", ", and chop(5) below removes the last " AND ".
    statement.chop(2);
    statement += QStringLiteral(" WHERE (");
    for (qsizetype i = 0; i < conditions.size() && i < m_fieldNames.size(); ++i)
        statement +=
            Bracketed(m_fieldNames[i]) + QStringLiteral("='%1' AND ").arg(SqlQuoted(conditions[i]));
    statement.chop(5);
    statement += QLatin1Char(')');
    Connect();
    QString error;
    const bool done = m_database->Execute(statement, &error);
    if (!done) m_lastError = error;
    Disconnect();
    return done && OpenSheet();
}

bool CSpreadSheet::GetColumnValues(QStringList& values, int column) {
    if (column == 0) {
        m_lastError = QStringLiteral("Column cannot be zero\n");
        return false;
    }
    values.clear();
    // Rows 2 to the last are read, skipping the header; a short row gives an empty value.
    // m_currentRow moves with them.
    for (int row = 2; row <= m_totalRows; ++row) {
        QStringList cells;
        if (!SplitStoredRow(cells, row)) {
            m_lastError = QStringLiteral("Error reading row\n");
            return false;
        }
        values << cells.value(column - 1);
    }
    return true;
}

bool CSpreadSheet::GetColumnValues(QStringList& values, const QString& field) {
    const int column = ColumnNumber(field);
    return column != 0 && GetColumnValues(values, column);
}

bool CSpreadSheet::GetCellValue(QString& value, int column, int row) {
    if (column == 0) {
        m_lastError = QStringLiteral("Column cannot be zero\n");
        return false;
    }
    QStringList cells;
    // Row 0 reads the current row and advances it, so repeated calls with row 0 read down the
    // column.
    if (!SplitStoredRow(cells, row)) {
        m_lastError = QStringLiteral("Error reading row\n");
        return false;
    }
    value = cells.value(column - 1);
    return true;
}

bool CSpreadSheet::GetCellValue(QString& value, const QString& field, int row) {
    const int column = ColumnNumber(field);
    return column != 0 && GetCellValue(value, column, row);
}

int CSpreadSheet::ColumnNumber(const QString& fieldOrLetters) {
    const QString s = fieldOrLetters;
    auto letter = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    // One or two capital letters are read as column letters before any field name: "A" is 1, "AA"
    // is 65 + 65·26 − 1728 = 27, "IV" is 86 + 73·26 − 1728 = 256. So a field named by one or two
    // capitals is reached by its letters' column.
    if (s.size() == 1 && letter(s[0])) return s[0].unicode() - 64;
    if (s.size() == 2 && letter(s[0]) && letter(s[1]))
        return s[1].unicode() + s[0].unicode() * 26 - 1728;
    const qsizetype at = m_fieldNames.indexOf(s);
    if (at >= 0) return int(at) + 1;
    m_lastError = QStringLiteral("Invalid field name or column alphabet\n");
    return 0;
}

bool CSpreadSheet::RemoveSheet(const QString& sheet) {
    // Text mode empties the held sheet and writes the empty file.
    if (!m_isExcel) {
        m_rows.clear();
        m_fieldNames.clear();
        m_totalRows = m_totalColumns = 0;
        m_sheetRead = false;
        if (!WriteTextFile()) {
            m_lastError = QStringLiteral("Error deleting sheet\n");
            return false;
        }
        return true;
    }
    Connect();
    QString error;
    // A workbook sheet is dropped through its whole range.
    const bool dropped =
        m_database->Execute(QStringLiteral("DROP TABLE %1").arg(SheetRange(sheet)), &error);
    Disconnect();
    if (!dropped) m_lastError = QStringLiteral("Error deleting sheet\n");
    return dropped;
}

bool CSpreadSheet::Restore() {
    // Changes held and any deferral are dropped, and the sheet is read again from its source.
    m_deferWrites = false;
    m_rows.clear();
    m_fieldNames.clear();
    m_totalRows = m_totalColumns = 0;
    m_sheetRead = false;
    if (!OpenSheet()) {
        m_lastError = QStringLiteral("Error in returning to previous state\n");
        return false;
    }
    return true;
}

bool CSpreadSheet::ConvertFormat(const QString& separatorOrSheet) {
    const QFileInfo info(m_file);
    // The copy goes to the same base name with the other extension, made without a backup. Writes
    // are deferred so the file is written once, at the end.
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName();
    CSpreadSheet other(base + (m_isExcel ? QStringLiteral(".csv") : QStringLiteral(".xls")),
                       separatorOrSheet, false);
    other.StartBatch();
    if (!other.SetHeaderRow(m_fieldNames, true)) {
        m_lastError = other.LastError();
        return false;
    }
    for (int row = 2; row <= m_totalRows; ++row) {
        QStringList values;
        SplitStoredRow(values, row);
        other.PutRow(values);
    }
    if (!other.WriteBack()) {
        m_lastError = other.LastError();
        return false;
    }
    return true;
}

bool CSpreadSheet::ExportList(const ExportTable& list, const QString& tableName,
                              const QString& path, const ExportProgress& progress,
                              WorkbookConnection* shared) {
    // An empty list or no Excel driver ends with false before anything is written.
    const int rows = list.RowCount();
    if (rows <= 0) return false;
    const QString driver = FindExcelDriverName();
    if (driver.isEmpty()) {
        Tell(QStringLiteral(
            "No installation EXCEL!\nPlease install the Excel software to use output function!"));
        return false;
    }
    WorkbookConnection own;
    WorkbookConnection& database = shared ? *shared : own;
    QString error;
    // With no shared connection the list opens its own on the path, and a failed open throws.
    if (!shared && !database.Open(WorkbookConnectString(driver, path), &error))
        throw DatabaseError(error);

    QString definitions, names;
    const QStringList captions = list.Captions();
    for (qsizetype c = 0; c < captions.size(); ++c) {
        if (c > 0) {
            definitions += QStringLiteral(", ");
            names += QStringLiteral(", ");
        }
        // Captions are cut to 99 characters and used as column names of type TEXT, as they stand.
        definitions += QLatin1Char(' ') + captions[c].left(99) + QStringLiteral(" TEXT");
        names += QLatin1Char(' ') + captions[c].left(99) + QLatin1Char(' ');
    }
    // A refused statement leaves through the exception; the connection then closes and keeps
    // what was executed before it.
    auto execute = [&](const QString& statement) {
        if (!database.Execute(statement, &error)) throw DatabaseError(error);
    };
    auto insertRows = [&](const QString& table, int first, int last) {
        const QString head = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names +
                             QStringLiteral(") VALUES(");
        const qsizetype columns = captions.size();
        std::vector<QString> cells(static_cast<size_t>(columns));
        QString statement;
        for (int r = first; r <= last; ++r) {
            // Apostrophes doubled: every text is stored as it is shown and none can change the
            // statement.
            qsizetype length = head.size() + 1;
            for (qsizetype c = 0; c < columns; ++c) {
                cells[size_t(c)] = SqlQuoted(list.Cell(r, int(c)));
                length += cells[size_t(c)].size() + (c > 0 ? 6 : 4);
            }
            // Written in place, each piece copied once: tens of thousands of rows make this the
            // export's busiest loop, and QString's appends check and grow on every piece.
            statement.resize(length);
            // data() gives a writable buffer of its own, which put writes through.
            char16_t* at = reinterpret_cast<char16_t*>(statement.data());
            auto put = [&at](QStringView text) {
                std::copy(text.utf16(), text.utf16() + text.size(), at);
                at += text.size();
            };
            put(head);
            for (qsizetype c = 0; c < columns; ++c) {
                put(c > 0 ? u",  '" : u" '");
                put(cells[size_t(c)]);
                put(u"' ");
            }
            put(u")");
            execute(statement);
            // Progress counts rows across both tables against the whole count; false stops with
            // the rows so far already executed.
            if (progress && (r + 1) % kProgressEvery == 0 && !progress(r + 1, rows)) return false;
        }
        return true;
    };
    const QString create = QStringLiteral("CREATE TABLE ") + tableName + QStringLiteral(" ( ") +
                           definitions + QStringLiteral(" ) ");
    execute(create);
    // Rows 0 to 50000 go to the first table. Of 120000 rows, the first table takes 50001 and
    // tableName plus "2" takes rows 50001 to 119999.
    if (!insertRows(tableName, 0, std::min(rows - 1, kLastRowOfFirstTable))) return false;
    if (rows - 1 > kLastRowOfFirstTable) {
        const QString second = tableName + QLatin1Char('2');
        execute(QStringLiteral("CREATE TABLE ") + second + QStringLiteral(" ( ") + definitions +
                QStringLiteral(" ) "));
        if (!insertRows(second, kLastRowOfFirstTable + 1, rows - 1)) return false;
    }
    // Only a connection opened here is closed; a shared one is left to its owner.
    if (!shared && !database.Close(&error)) throw DatabaseError(error);
    if (progress) progress(rows, rows);
    return true;
}
