#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

namespace workbook {
class Sheet;
class CellPool;
}  // namespace workbook

// The database drivers this platform offers: the one workbook engine, whose name contains
// "Excel" as the export looks for.
QStringList InstalledWorkbookDrivers();

// The rows one SELECT found, read forward once. It holds what the sheet had when the query
// ran, whatever the connection does afterwards.
class WorkbookQuery {
  public:
    // sheet: a copy of the sheet, its row 0 the column names.
    WorkbookQuery(std::shared_ptr<const workbook::CellPool> cells,
                  std::shared_ptr<const workbook::Sheet> sheet, QStringList names);
    ~WorkbookQuery();

    int ColumnCount() const { return int(m_names.size()); }
    QString ColumnName(int column) const { return m_names.value(column); }
    // Moves to the next row; false after the last one.
    bool Next();
    // The current row's value in a column as text (a number as it shows, a date as
    // "YYYY-MM-DD"); empty for an empty cell or no current row.
    QString Value(int column) const;

  private:
    std::shared_ptr<const workbook::CellPool> m_cells;
    std::shared_ptr<const workbook::Sheet> m_sheet;
    QStringList m_names;
    // The sheet row read last; 0 before the first Next.
    qsizetype m_row = 0;
};

// A connection to one .xls workbook that executes the SQL statements an ODBC Excel driver
// takes, as far as the export uses them. The whole workbook is read when the connection opens
// and written when it closes.
class WorkbookConnection {
  public:
    WorkbookConnection();
    ~WorkbookConnection();
    WorkbookConnection(const WorkbookConnection&) = delete;
    WorkbookConnection& operator=(const WorkbookConnection&) = delete;

    // Connection string as the export builds it:
    //   DRIVER={name};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;CREATE_DB="path";DBQ=path
    // Fails for another driver, for a file that is no readable workbook and for a missing file
    // in a missing folder. A missing file is made when the connection closes. The first row
    // of a sheet always holds the column names.
    bool Open(const QString& connectString, QString* error);

    // CREATE TABLE, DROP TABLE or INSERT INTO. A refused statement changes nothing.
    bool Execute(const QString& statement, QString* error);

    // SELECT * FROM a table: its first row's cells name the columns (an empty one "F1",
    // "F2", ... by its place), the rows after it follow. Null with the error when refused.
    std::unique_ptr<WorkbookQuery> Query(const QString& statement, QString* error);

    // The sheets that hold a table, in the workbook's order.
    QStringList TableNames() const;

    // Writes the workbook when anything changed, also after a refused statement: through a
    // temporary file beside it that replaces it only when complete, so a failed write leaves
    // the old file as it was. Closing a closed connection does nothing.
    bool Close(QString* error);
    // Closes without writing: whatever the statements did is forgotten, the file stays as it
    // was. How a caller that met a refusal in the middle of its work leaves the file untouched.
    void Discard();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};
