#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

#include "export/export_table.h"

class WorkbookConnection;

// An error the workbook engine raised while connecting or executing a statement. It leaves the
// operation that met it and reaches whoever started the save, which shows its text.
class DatabaseError : public std::runtime_error {
  public:
    explicit DatabaseError(const QString& text)
        : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& Text() const { return m_text; }

  private:
    QString m_text;
};

// One sheet of a workbook (.xls, through the workbook engine's SQL) or a delimited text file,
// as an in-memory table: a header row of field names and data rows, each stored as one text of
// double-quoted values joined by the separator. Reads the sheet when constructed; writes the
// whole table back on request. A workbook's "Data" sheet found at construction is copied to a
// sheet "CSpreadSheetBackup" first, or "CSpreadSheetBackup2", "3", ... when that one holds an
// earlier backup (a text file to FILE.bak).
class CSpreadSheet {
  public:
    // Workbook: sheetOrSeparator names the sheet. Text file: it is the separator. Throws
    // DatabaseError when the workbook cannot be connected to. With a shared connection (open on
    // the same workbook) every change goes to it and its owner writes or discards them all;
    // otherwise each change is written at once.
    CSpreadSheet(const QString& file, const QString& sheetOrSeparator, bool backup,
                 WorkbookConnection* shared = nullptr);
    ~CSpreadSheet();
    CSpreadSheet(const CSpreadSheet&) = delete;
    CSpreadSheet& operator=(const CSpreadSheet&) = delete;

    bool OpenSheet();
    bool WriteBack();
    // The values of stored row n (1 is the header row; 0 the row after the last one read).
    bool SplitStoredRow(QStringList& values, int row);
    void FindExcelDriver();

    bool SetHeaderRow(const QStringList& names, bool replace);
    bool PutRow(const QStringList& values, int row = 0, bool replace = false);
    bool PutCell(const QString& value, int column, int row = 0);
    bool PutCell(const QString& value, const QString& field, int row = 0);
    bool UpdateRowsWhere(const QStringList& newValues, const QStringList& conditions);
    bool GetColumnValues(QStringList& values, int column);
    bool GetColumnValues(QStringList& values, const QString& field);
    bool GetCellValue(QString& value, int column, int row);
    bool GetCellValue(QString& value, const QString& field, int row);
    // A field's position from 1, or a column given as one or two letters (A = 1, AA = 27).
    int ColumnNumber(const QString& fieldOrLetters);
    bool RemoveSheet(const QString& sheet);
    void StartBatch() { m_deferWrites = true; }
    bool Restore();
    // Copies the table into a file of the other kind: a separator makes a text file (.csv), a
    // sheet name a workbook (.xls), next to this one.
    bool ConvertFormat(const QString& separatorOrSheet);
    QStringList GetFieldNames() const { return m_fieldNames; }
    int GetTotalColumns() const { return m_totalColumns; }
    int GetTotalRows() const { return m_totalRows; }
    QString LastError() const { return m_lastError; }
    bool Backup() const { return m_backup; }
    // The sheet had to be backed up and could not be (m_lastError says why): nothing may be
    // written over it then.
    bool BackupFailed() const { return m_backupFailed; }

    // Writes one list as a new table of the workbook at path: CREATE TABLE with a TEXT column
    // per caption, then one INSERT INTO per row, rows beyond 50001 into a second table named
    // with a "2" after the name. False for an empty list, when no driver is installed (told
    // through the message routine) or when cancelled; a refused statement throws DatabaseError
    // (the statements executed before it stay in the workbook). With a shared connection the
    // statements go to it, and its owner writes or discards them.
    bool ExportList(const ExportTable& list, const QString& tableName, const QString& path,
                    const ExportProgress& progress = {}, WorkbookConnection* shared = nullptr);

    // Where messages for the user go (a message box in the window, standard error in mvlog).
    std::function<void(const QString&)> m_showMessage;

  private:
    QString StoredRow(const QStringList& values) const;
    // Connects m_database with m_connectString; throws DatabaseError.
    void Connect();
    void Disconnect();
    bool WriteWorkbook();
    bool WriteTextFile();
    bool WriteIfNotDeferred();
    void Tell(const QString& message);

    QString m_file;
    bool m_isExcel = false;
    QString m_sheetName;
    QString m_separator;
    QString m_excelDriver;
    QString m_connectString;
    bool m_backup = false;
    bool m_backupFailed = false;
    bool m_writingBackup = false;  // FILE.bak of a text sheet, a name of ours
    bool m_sheetRead = false;
    bool m_deferWrites = false;
    int m_totalRows = 0;
    int m_totalColumns = 0;
    int m_currentRow = 1;
    QStringList m_fieldNames;
    QStringList m_rows;
    QStringList m_rowValues;
    QString m_lastError;
    QString FreeBackupName();

    // The connection: this sheet's own, or one its caller shares.
    std::unique_ptr<WorkbookConnection> m_ownDatabase;
    WorkbookConnection* m_database = nullptr;
};

// The installed driver whose name contains "Excel" (case-sensitive), or an empty text.
QString FindExcelDriverName();
// The first of the driver names that contains "Excel" (case-sensitive), or an empty text.
QString ChooseExcelDriver(const QStringList& driverNames);
// The connection string for a workbook through a driver.
QString WorkbookConnectString(const QString& driver, const QString& path);
// A text as an SQL string literal's contents: each apostrophe doubled.
QString SqlQuoted(const QString& text);
