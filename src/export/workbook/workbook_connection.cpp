/*
 * Runs SQL statements against one .xls file held wholly in memory. Open parses the connection
 * string and reads any existing workbook into a State. Execute and Query parse each statement into
 * that State's reused Statement: Execute changes the workbook, and Query copies a sheet into a
 * WorkbookQuery. Close writes the workbook back only when a statement succeeded. A WorkbookQuery
 * shares the cell pool with the workbook but owns its own copy of the sheet, so later statements
 * leave its rows alone. Every call needs an open connection, and after Close or Discard, Open may
 * be called again.
 */
#include "export/workbook/workbook_connection.h"

#include <QDir>
#include <QFileInfo>

#include "export/workbook/biff8_writer.h"
#include "export/workbook/compound_file.h"
#include "export/workbook/connection_string.h"
#include "export/workbook/statement_executor.h"
#include "export/workbook/statement_parser.h"
#include "export/workbook/workbook_errors.h"
#include "export/workbook/workbook_model.h"
#include "export/workbook/workbook_reader.h"
#include "platform/save_file.h"

namespace {

const QString kDriverName = QStringLiteral("Molvane Excel Workbook Driver (*.xls)");

// Stores the message only when the caller passed somewhere to put it, and always returns false, so
// each refusal is a single return statement.
bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Only TRUE in any casing, or exactly "1", counts as true, so a READONLY key left out of the
// string means writable.
bool IsTrue(const QString& value) {
    return value.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ||
           value == QLatin1String("1");
}

// The whole BIFF8 stream is built in memory first, because the frame around it is computed from
// the stream's size. Head, stream and tail are then written in that order.
bool WriteFile(const QString& path, const workbook::Workbook& book, QString* error) {
    const QByteArray stream = workbook::WriteBiff8Workbook(book);
    const workbook::CompoundFileFrame frame = workbook::FrameWorkbookStream(stream.size());
    SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, workbook::errors::WriteFailed(path, file.errorString()));
    // A part counts as failed when write reports fewer bytes than the part holds, which includes a
    // -1 error.
    for (const QByteArray* part : {&frame.head, &stream, &frame.tail}) {
        if (file.write(*part) != part->size())
            return Fail(error, workbook::errors::WriteFailed(path, file.errorString()));
    }
    // Only a successful commit counts as written, and its failure is reported with the same
    // message as a failed write.
    if (!file.commit()) return Fail(error, workbook::errors::WriteFailed(path, file.errorString()));
    return true;
}

}  // namespace

// One name only, and Open refuses any other driver.
QStringList InstalledWorkbookDrivers() {
    return {kDriverName};
}

WorkbookQuery::WorkbookQuery(std::shared_ptr<const workbook::CellPool> cells,
                             std::shared_ptr<const workbook::Sheet> sheet, QStringList names)
    : m_cells(std::move(cells)), m_sheet(std::move(sheet)), m_names(std::move(names)) {}

WorkbookQuery::~WorkbookQuery() = default;

// Row 0 is the header, so the first call moves to row 1. Example: with RowCount 3 (header plus two
// rows), the calls return true, true, then false. m_row then stays at 3, and every later call
// keeps returning false.
bool WorkbookQuery::Next() {
    if (m_row >= m_sheet->RowCount()) return false;
    ++m_row;
    return m_row < m_sheet->RowCount();
}

// Before the first Next, after the last row, for a row with no stored cells, or for a column past
// the row's last cell, the result is empty text.
QString WorkbookQuery::Value(int column) const {
    if (m_row < 1 || m_row >= m_sheet->RowCount() || column < 0) return QString();
    const std::span<const quint32> row = m_sheet->Row(m_row);
    if (size_t(column) >= row.size()) return QString();
    return m_cells->Text(row[size_t(column)]);
}

// Exists only while open: a null m_state is the closed connection, which every method checks
// first.
struct WorkbookConnection::State {
    QString path;
    bool readOnly = false;
    bool changed = false;
    workbook::Workbook book;
    // Kept between statements so that its lists keep their room.
    workbook::Statement statement;
};

WorkbookConnection::WorkbookConnection() = default;

// Closes with no error sink, so the result of a final write is dropped; a caller that needs it
// calls Close before this.
WorkbookConnection::~WorkbookConnection() {
    Close(nullptr);
}

bool WorkbookConnection::Open(const QString& connectString, QString* error) {
    namespace errors = workbook::errors;
    if (m_state) return Fail(error, errors::AlreadyOpen());
    const QHash<QString, QString> pairs = workbook::ParseConnectionString(connectString);
    const QString driver = pairs.value(QStringLiteral("DRIVER"));
    if (driver.isEmpty()) return Fail(error, errors::NoDriver());
    if (driver.compare(kDriverName, Qt::CaseInsensitive) != 0)
        return Fail(error, errors::UnknownDriver(driver));
    QString path = pairs.value(QStringLiteral("DBQ"));
    if (path.isEmpty()) path = pairs.value(QStringLiteral("CREATE_DB"));
    if (path.isEmpty()) return Fail(error, errors::NoPath());

    // The state is built apart from m_state and moved in only at the end, so every failed check
    // below leaves the connection closed.
    auto state = std::make_unique<State>();
    state->path = path;
    state->readOnly = IsTrue(pairs.value(QStringLiteral("READONLY")));
    const QFileInfo file(path);
    if (file.exists()) {
        if (file.isDir())
            return Fail(error, errors::NotAWorkbook(path, QStringLiteral("it is a folder.")));
        // ReadWorkbook fills in error itself when it refuses the file.
        if (!workbook::ReadWorkbook(path, &state->book, error)) return false;
    } else if (state->readOnly) {
        return Fail(error, errors::FileMissing(path));
    } else if (!file.absoluteDir().exists()) {
        return Fail(error, errors::FolderMissing(path));
    }
    // A missing file is made on closing, with whatever the statements put in it; a connection
    // that executed nothing leaves no file (a workbook of one empty sheet helps nobody).
    m_state = std::move(state);
    return true;
}

// A parse error, a SELECT or a read-only connection is refused before anything runs. changed is
// set only after ExecuteStatement succeeds, and that flag is what makes Close write.
bool WorkbookConnection::Execute(const QString& statement, QString* error) {
    namespace errors = workbook::errors;
    if (!m_state) return Fail(error, errors::NotOpen());
    workbook::Statement& parsed = m_state->statement;
    if (!workbook::ParseStatement(statement, &parsed, error)) return false;
    // The SELECT check comes first, so on a read-only connection a query sent here is still
    // reported as a query rather than as read-only.
    if (parsed.kind == workbook::Statement::Kind::kSelect) return Fail(error, errors::IsAQuery());
    if (m_state->readOnly) return Fail(error, errors::ReadOnly());
    if (!workbook::ExecuteStatement(m_state->book, parsed, error)) return false;
    m_state->changed = true;
    return true;
}

// Column names come from row 0, and an empty or absent header cell becomes F plus its 1-based
// place. Example: Width 3 with only "Id" in the header's column 0 gives Id, F2, F3, because
// columns 1 and 2 lie past the header's end and read as kNoCell.
std::unique_ptr<WorkbookQuery> WorkbookConnection::Query(const QString& statement, QString* error) {
    namespace errors = workbook::errors;
    if (!m_state) {
        Fail(error, errors::NotOpen());
        return nullptr;
    }
    workbook::Statement& parsed = m_state->statement;
    if (!workbook::ParseStatement(statement, &parsed, error)) return nullptr;
    if (parsed.kind != workbook::Statement::Kind::kSelect) {
        Fail(error, errors::NotAQuery());
        return nullptr;
    }
    // A sheet that exists but has no rows (new or dropped) is reported as a missing table.
    const workbook::Sheet* sheet = m_state->book.FindSheet(parsed.table);
    if (!sheet || !sheet->IsTable()) {
        Fail(error, errors::TableMissing(parsed.table));
        return nullptr;
    }
    const workbook::CellPool& cells = *m_state->book.cells;
    const std::span<const quint32> header = sheet->Row(0);
    QStringList names;
    for (int c = 0; c < sheet->Width(); ++c) {
        const quint32 cell = size_t(c) < header.size() ? header[size_t(c)] : workbook::kNoCell;
        const QString name = cells.Text(cell);
        names << (name.isEmpty() ? QStringLiteral("F%1").arg(c + 1) : name);
    }
    return std::make_unique<WorkbookQuery>(m_state->book.cells,
                                           std::make_shared<const workbook::Sheet>(*sheet), names);
}

// Empty while closed, and sheets without rows are left out.
QStringList WorkbookConnection::TableNames() const {
    QStringList names;
    if (!m_state) return names;
    for (const workbook::Sheet& sheet : m_state->book.sheets)
        if (sheet.IsTable()) names << sheet.Name();
    return names;
}

// Nothing reaches the disk before Close, so dropping the state is all that forgetting the changes
// takes.
void WorkbookConnection::Discard() {
    m_state.reset();
}

bool WorkbookConnection::Close(QString* error) {
    if (!m_state) return true;
    // Closed whatever the write's outcome.
    const std::unique_ptr<State> state = std::move(m_state);
    // Nothing to write: no statement succeeded, or the connection may not write.
    if (!state->changed || state->readOnly) return true;
    return WriteFile(state->path, state->book, error);
}
