// The workbook engine as the export uses it: the statements it executes or refuses, its
// connections, and the files it writes as the engine, python3-xlrd and LibreOffice (the last two
// where installed) read them back, large ones included; a failed write keeps the old file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "export/workbook/compound_file.h"
#include "export/workbook/workbook_connection.h"
#include "export/workbook/workbook_errors.h"
#include "workbook_shapes.h"
#include "workbook_support.h"

namespace errors = workbook::errors;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one; tests that must tell them apart check QFile::exists as well.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A connection to a new workbook in a folder of its own.
class WorkbookTest : public ::testing::Test {
  protected:
    // Every file sits in m_dir, a temporary folder of this test's own that is removed with the
    // fixture, so no test sees another's workbooks.
    QString Path(const QString& name = QStringLiteral("book.xls")) const {
        return m_dir.filePath(name);
    }

    // ASSERT_TRUE inside this void helper ends only the helper on failure; the calling test goes
    // on, with the failure and the engine's error text recorded by gtest.
    void OpenNew(WorkbookConnection& connection, const QString& name = QStringLiteral("book.xls")) {
        QString error;
        ASSERT_TRUE(connection.Open(ConnectString(Path(name)), &error)) << error.toStdString();
    }

    // The first refusal's text among the statements, or an empty text.
    static QString Run(WorkbookConnection& connection, const QStringList& statements) {
        // Stops at the first refusal, so later statements in the list are never executed; a
        // refusal without a text becomes "?" so it can never look like the empty text that means
        // every statement ran.
        for (const QString& statement : statements) {
            QString error;
            if (!connection.Execute(statement, &error)) return error.isEmpty() ? "?" : error;
        }
        return QString();
    }

    // Counts the rows a SELECT over the whole A1:IV65536 range returns, without the header row (a
    // table with one inserted row gives 1); -1 means the query itself was refused, unlike an empty
    // table's 0.
    static int RowCount(WorkbookConnection& connection, const QString& table) {
        QString error;
        const auto query =
            connection.Query(QStringLiteral("SELECT * FROM [%1$A1:IV65536]").arg(table), &error);
        if (!query) return -1;
        int rows = 0;
        while (query->Next()) ++rows;
        return rows;
    }

    // A fresh folder for each test, deleted when the fixture is destroyed.
    QTemporaryDir m_dir;
};

// The table most tests start from; executing it a second time on the same workbook is the "create
// existing" case, refused with TableExists.
const QString kCreateData =
    QStringLiteral("CREATE TABLE [Data] ([Num] char(255), [RecordTime] char(255))");

// ---- Statements -------------------------------------------------------------------------

struct StatementCase {
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char* name;
    QString statement;
    // Empty: executed. Otherwise the error text, or its start when it ends with "...".
    QString error;
};

// Each statement runs on a workbook that holds the table Data (Num, RecordTime).
const StatementCase kStatements[] = {
    {"create", "CREATE TABLE [Other] ([A] char(255))", ""},
    {"create with range", "CREATE TABLE [Other$A1:IV65536] ([A] char(255), [B] char(255))", ""},
    {"create as the export", "CREATE TABLE Summary (  Item TEXT,  State TEXT ) ", ""},
    {"create chinese", QString::fromUtf8("CREATE TABLE 概述 (  项目 TEXT,  状态 TEXT ) "), ""},
    {"create lower case, any blanks", "\tcreate\ntable  [x](\n[a]   varchar ( 255 ) ) ;", ""},
    {"create existing", kCreateData, errors::TableExists(u"Data")},
    {"create existing other case", "CREATE TABLE data (a TEXT)", errors::TableExists(u"Data")},
    {"create bad sheet name", "CREATE TABLE [a:b] (a TEXT)", errors::BadSheetName(u"a:b")},
    {"create 32 characters", "CREATE TABLE " + QString(32, 'n') + " (a TEXT)",
     errors::BadSheetName(QString(32, 'n'))},
    {"create twice the column", "CREATE TABLE x ([a] TEXT, [A] TEXT)",
     errors::DuplicateColumn(u"A")},
    {"create no columns", "CREATE TABLE x ()", "Syntax error in statement: ..."},
    {"create no type", "CREATE TABLE x ([a])", "Syntax error in statement: ..."},
    {"create bad size", "CREATE TABLE x ([a] char(x))", "Syntax error in statement: ..."},
    {"create unclosed bracket", "CREATE TABLE [x (a TEXT)", "Syntax error in statement: ..."},
    {"drop", "DROP TABLE [Data$A1:IV65536]", ""},
    {"drop missing", "DROP TABLE [Nope$A1:IV65536]", errors::TableMissing(u"Nope")},
    {"drop trailing word", "DROP TABLE [Data] now", "Syntax error in statement: ..."},
    {"insert", "INSERT INTO [Data$A1:IV3] ([Num], [RecordTime]) VALUES ('1', '2024-03-05 08:30')",
     ""},
    {"insert as the export",
     "INSERT INTO Data ( Num,  RecordTime ) VALUES( ' Serial Number:',  ' it''s' ) ", ""},
    {"insert without names", "INSERT INTO [Data] VALUES ('1', '2')", ""},
    {"insert some columns", "INSERT INTO [Data] ([recordtime]) VALUES ('1')", ""},
    {"insert number and null", "INSERT INTO [Data] ([Num], [RecordTime]) VALUES (-1.5e3, NULL)",
     ""},
    {"insert missing table", "INSERT INTO [Nope] ([Num]) VALUES ('1')",
     errors::TableMissing(u"Nope")},
    {"insert unknown column", "INSERT INTO [Data] ([X]) VALUES ('1')", errors::UnknownColumn(u"X")},
    {"insert unterminated", "INSERT INTO [Data] ([Num]) VALUES ('1)", errors::Unterminated()},
    {"insert unterminated doubled", "INSERT INTO [Data] ([Num]) VALUES ('it''s)",
     errors::Unterminated()},
    {"insert more values than names", "INSERT INTO [Data] ([Num]) VALUES ('1', '2')",
     errors::MoreValues()},
    {"insert more values than columns", "INSERT INTO [Data] VALUES ('1', '2', '3')",
     errors::MoreValues()},
    {"insert fewer values", "INSERT INTO [Data] ([Num], [RecordTime]) VALUES ('1')",
     errors::FewerValues()},
    {"insert column twice", "INSERT INTO [Data] ([Num], [num]) VALUES ('1', '2')",
     errors::DuplicateColumn(u"num")},
    {"insert bare word", "INSERT INTO [Data] ([Num]) VALUES (abc)",
     "Syntax error in statement: ..."},
    {"insert no values", "INSERT INTO [Data] ([Num])", "Syntax error in statement: ..."},
    {"insert longest latin-1 text",
     "INSERT INTO [Data] ([Num]) VALUES ('" + QString(16444, QChar(0xE9)) + "')", ""},
    {"insert too long latin-1 text",
     "INSERT INTO [Data] ([Num]) VALUES ('" + QString(16445, 'a') + "')", errors::TextTooLong()},
    {"insert longest wide text",
     "INSERT INTO [Data] ([Num]) VALUES ('" + QString(8221, QChar(0x4E2D)) + "')", ""},
    {"insert too long wide text",
     "INSERT INTO [Data] ([Num]) VALUES ('" + QString(8221, 'a') + QChar(0x4E2D) + "')",
     errors::TextTooLong()},
    {"select executed", "SELECT * FROM [Data$A1:IV65536]", errors::IsAQuery()},
    {"update", "UPDATE [Data] SET [Num]='1' WHERE ([Num]='2')", "Syntax error in statement: ..."},
    {"empty", "", "Syntax error in statement: ..."},
};

// Each case gets its own connection on a missing book.xls, and the file is removed afterwards, so
// a drop or insert in one case never reaches the next.
TEST_F(WorkbookTest, StatementsAreExecutedOrRefused) {
    for (const StatementCase& c : kStatements) {
        SCOPED_TRACE(c.name);
        WorkbookConnection connection;
        OpenNew(connection);
        ASSERT_EQ(Run(connection, {kCreateData}), QString());
        QString error;
        const bool done = connection.Execute(c.statement, &error);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(done) << error.toStdString();
        } else if (c.error.endsWith(QLatin1String("..."))) {
            EXPECT_FALSE(done);
            EXPECT_TRUE(error.startsWith(c.error.chopped(3))) << error.toStdString();
        } else {
            EXPECT_FALSE(done);
            EXPECT_EQ(error, c.error);
        }
        // The close result is not checked: refused cases may leave nothing worth writing.
        connection.Close(nullptr);
        // Without this removal the next case's OpenNew would open the workbook this case wrote,
        // where Data already exists.
        QFile::remove(Path());
    }
}

// 257 column definitions are refused with TooManyColumns; with one removed, 256 are accepted, so
// the limit lies exactly between. The second create may reuse the name Wide because the refused
// one left no table.
TEST_F(WorkbookTest, TooManyColumnsAreRefused) {
    QStringList columns;
    for (int i = 0; i < 257; ++i) columns << QStringLiteral("[c%1] TEXT").arg(i);
    WorkbookConnection connection;
    OpenNew(connection);
    EXPECT_EQ(Run(connection, {"CREATE TABLE [Wide] (" + columns.join(',') + ")"}),
              errors::TooManyColumns(u"Wide"));
    columns.removeLast();
    EXPECT_EQ(Run(connection, {"CREATE TABLE [Wide] (" + columns.join(',') + ")"}), QString());
}

TEST_F(WorkbookTest, InsertPlacesValuesByColumnNameUnderTheLastRow) {
    WorkbookConnection connection;
    OpenNew(connection);
    // Values go to columns by name, not by position or range: the first insert fills Temperature
    // and Num and leaves RecordTime empty, the second fills only RecordTime, the third fills all
    // three in order with NULL read back as empty. Each row goes under the last one, whatever
    // range the name carries.
    ASSERT_EQ(
        Run(connection, {"CREATE TABLE [Data] ([Num] TEXT, [RecordTime] TEXT, [Temperature] TEXT)",
                         // The range in the name does not place the row.
                         "INSERT INTO [Data$A1:IV3] ([Temperature], [Num]) VALUES ('20.5', '1')",
                         "INSERT INTO [Data$A1:IV2] ([recordtime]) VALUES ('08:30')",
                         "INSERT INTO Data VALUES ('3', '', NULL)"}),
        QString());
    // Close writes the workbook; ReadTables then reads it through a new connection.
    ASSERT_TRUE(connection.Close(nullptr));
    const std::vector<SheetTable> expected{{"Data",
                                            {{"Num", "RecordTime", "Temperature"},
                                             {"1", "", "20.5"},
                                             {"", "08:30", ""},
                                             {"3", "", ""}}}};
    EXPECT_EQ(ReadTables(Path()), expected);
}

// Dropping B removes it from TableNames and makes query, insert and drop all report TableMissing;
// a new B with the column y then takes B's old place between A and C, with none of the old row.
TEST_F(WorkbookTest, DroppedTableLeavesItsPlaceToTheNextCreate) {
    WorkbookConnection connection;
    OpenNew(connection);
    ASSERT_EQ(Run(connection,
                  {"CREATE TABLE A (x TEXT)", "CREATE TABLE B (x TEXT)", "CREATE TABLE C (x TEXT)",
                   "INSERT INTO B (x) VALUES ('old')", "DROP TABLE [B$A1:IV65536]"}),
              QString());
    // The names keep the creation order of the tables that remain.
    EXPECT_EQ(connection.TableNames(), QStringList({"A", "C"}));
    QString error;
    EXPECT_EQ(connection.Query("SELECT * FROM [B$A1:IV65536]", &error), nullptr);
    EXPECT_EQ(error, errors::TableMissing(u"B"));
    EXPECT_EQ(Run(connection, {"INSERT INTO B (x) VALUES ('1')"}), errors::TableMissing(u"B"));
    EXPECT_EQ(Run(connection, {"DROP TABLE B"}), errors::TableMissing(u"B"));
    ASSERT_EQ(Run(connection, {"CREATE TABLE B (y TEXT)", "INSERT INTO B (y) VALUES ('new')"}),
              QString());
    ASSERT_TRUE(connection.Close(nullptr));
    const std::vector<SheetTable> expected{{"A", {{"x"}}}, {"B", {{"y"}, {"new"}}}, {"C", {{"x"}}}};
    EXPECT_EQ(ReadTables(Path()), expected);
}

// Three refusals follow one accepted insert: an unknown column, more values than names and an
// unterminated literal; none may add a row or keep the earlier row out of the file.
TEST_F(WorkbookTest, RefusedStatementChangesNothingAndTheEarlierOnesAreWritten) {
    {
        WorkbookConnection connection;
        OpenNew(connection);
        ASSERT_EQ(Run(connection, {kCreateData, "INSERT INTO Data (Num) VALUES ('1')"}), QString());
        for (const QString refused :
             {"INSERT INTO Data (Num, X) VALUES ('2', '3')",
              "INSERT INTO Data (Num) VALUES ('2', '3')", "INSERT INTO Data (Num) VALUES ('2"})
            EXPECT_NE(Run(connection, {refused}), QString());
        // Only the row inserted before the refusals.
        EXPECT_EQ(RowCount(connection, "Data"), 1);
        // The destructor closes, as when the export leaves through a refusal.
    }
    const std::vector<SheetTable> expected{{"Data", {{"Num", "RecordTime"}, {"1", ""}}}};
    EXPECT_EQ(ReadTables(Path()), expected);
}

// A query keeps the rows it found when it ran: the later insert and the drop of Data do not change
// the one row it returns.
TEST_F(WorkbookTest, QueryKeepsTheRowsItFound) {
    WorkbookConnection connection;
    OpenNew(connection);
    ASSERT_EQ(Run(connection, {kCreateData, "INSERT INTO Data VALUES ('1', 'a')"}), QString());
    QString error;
    const auto query = connection.Query("select  *  from  Data", &error);
    ASSERT_NE(query, nullptr) << error.toStdString();
    ASSERT_EQ(Run(connection, {"INSERT INTO Data VALUES ('2', 'b')", "DROP TABLE Data"}),
              QString());
    EXPECT_EQ(query->ColumnCount(), 2);
    EXPECT_EQ(query->ColumnName(1), "RecordTime");
    // Value returns an empty text, not an error, when no row is current and when the column index
    // is past the last column.
    EXPECT_EQ(query->Value(0), "");  // before the first row
    ASSERT_TRUE(query->Next());
    EXPECT_EQ(query->Value(0), "1");
    EXPECT_EQ(query->Value(1), "a");
    EXPECT_EQ(query->Value(2), "");
    // After the last row Next keeps returning false, and Value stays empty.
    EXPECT_FALSE(query->Next());
    EXPECT_EQ(query->Value(0), "");
    EXPECT_FALSE(query->Next());
}

// Query refuses a missing table, a column list other than *, and a statement that is not a SELECT
// (the reverse of Execute's IsAQuery).
TEST_F(WorkbookTest, QueryRefusals) {
    WorkbookConnection connection;
    OpenNew(connection);
    ASSERT_EQ(Run(connection, {kCreateData}), QString());
    const struct {
        QString statement;
        QString error;
    } cases[] = {
        {"SELECT * FROM [Nope$A1:IV65536]", errors::TableMissing(u"Nope")},
        {"SELECT Num FROM [Data]", "Syntax error in statement: ..."},
        {"INSERT INTO Data VALUES ('1', '2')", errors::NotAQuery()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        QString error;
        EXPECT_EQ(connection.Query(c.statement, &error), nullptr);
        if (c.error.endsWith(QLatin1String("...")))
            EXPECT_TRUE(error.startsWith(c.error.chopped(3))) << error.toStdString();
        else
            EXPECT_EQ(error, c.error);
    }
    // None of the refused queries added a row.
    EXPECT_EQ(RowCount(connection, "Data"), 0);
}

// ---- Connections ------------------------------------------------------------------------

TEST_F(WorkbookTest, TheOneDriverNamesExcel) {
    // ConnectString's default driver and the hand-built strings below take value(0), which this
    // test requires to be the only driver and to contain "Excel" with that exact case.
    const QStringList drivers = InstalledWorkbookDrivers();
    ASSERT_EQ(drivers.size(), 1);
    EXPECT_TRUE(drivers[0].contains(QLatin1String("Excel"), Qt::CaseSensitive));
}

TEST_F(WorkbookTest, OpenRefusals) {
    // The files the refusals open: a CSV text named .xls, an empty file, a real workbook with one
    // directory entry damaged, a compound file with far-off cells, and a folder.
    QFile text(Path("notes.xls"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Num,RecordTime\n1,08:30\n");
    text.close();
    QFile(Path("empty.xls")).open(QIODevice::WriteOnly);
    // A directory entry's name longer than an entry holds.
    WriteTables(Path("damaged.xls"), {{"Data", {{"Num"}}}});
    {
        QFile damaged(Path("damaged.xls"));
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        const QByteArray header = damaged.read(512);
        // Bytes 48 and 49 of a compound-file header hold, little-endian, the low 16 bits of the
        // first directory sector's number.
        const quint32 directory = quint8(header[48]) | quint8(header[49]) << 8;
        // With 512-byte sectors, sector n starts at (n+1)*512, after the header; +128 skips the
        // first 128-byte directory entry and +64 reaches the second entry's name-length field. For
        // directory sector 1 that is 1024 + 192 = 1216.
        ASSERT_TRUE(damaged.seek((directory + 1) * 512 + 128 + 64));
        // 0x7fff as a name length, far beyond the 64-byte name field of an entry.
        damaged.write("\xff\x7f", 2);
    }
    {
        // Its sheets declare rows out of proportion to its size: one cell far down in each.
        QFile far(Path("far.xls"));
        ASSERT_TRUE(far.open(QIODevice::WriteOnly));
        // The compound file is written straight from the shapes helper, not through a connection,
        // so it can hold sheets the engine would refuse to write.
        far.write(workbook::WriteCompoundFile(workbook::shapes::FarCellSheets(4000)));
    }
    QDir(m_dir.path()).mkdir("folder.xls");
    // The installed driver's name, for connection strings built by hand with keys ConnectString
    // does not add.
    const QString ours = InstalledWorkbookDrivers().value(0);
    const QString missingFolder = Path("no/such/folder/book.xls");
    const struct {
        const char* name;
        QString connect;
        QString error;
    } cases[] = {
        {"another driver", ConnectString(Path(), QStringLiteral("Microsoft Excel Driver (*.xls)")),
         errors::UnknownDriver(u"Microsoft Excel Driver (*.xls)")},
        {"no driver", ConnectString(Path(), QString()), errors::NoDriver()},
        {"no driver key", "DBQ=" + Path(), errors::NoDriver()},
        {"no path", "DRIVER={" + ours + "};DSN=''", errors::NoPath()},
        {"a text file", ConnectString(Path("notes.xls")),
         "'" + Path("notes.xls") + "' is not a readable Excel workbook: ..."},
        {"an empty file", ConnectString(Path("empty.xls")),
         "'" + Path("empty.xls") + "' is not a readable Excel workbook: ..."},
        {"a damaged directory", ConnectString(Path("damaged.xls")),
         errors::NotAWorkbook(Path("damaged.xls"), u"its directory is damaged.")},
        {"rows out of proportion", ConnectString(Path("far.xls")),
         errors::NotAWorkbook(Path("far.xls"),
                              u"its sheets span more rows than a workbook of its size fills.")},
        {"a folder", ConnectString(Path("folder.xls")),
         errors::NotAWorkbook(Path("folder.xls"), u"it is a folder.")},
        {"a missing folder", ConnectString(missingFolder), errors::FolderMissing(missingFolder)},
        {"read-only and missing", "DRIVER={" + ours + "};READONLY=TRUE;DBQ=" + Path(),
         errors::FileMissing(Path())},
    };
    // Every failed Open leaves the connection closed, so the next statement is refused with
    // NotOpen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkbookConnection connection;
        QString error;
        EXPECT_FALSE(connection.Open(c.connect, &error));
        if (c.error.endsWith(QLatin1String("...")))
            EXPECT_TRUE(error.startsWith(c.error.chopped(3))) << error.toStdString();
        else
            EXPECT_EQ(error, c.error);
        EXPECT_EQ(Run(connection, {kCreateData}), errors::NotOpen());
    }
    // The refused opens left the text file as it was and created no book.xls, not even for the
    // read-only case.
    EXPECT_EQ(FileBytes(Path("notes.xls")), "Num,RecordTime\n1,08:30\n");
    EXPECT_FALSE(QFile::exists(Path()));
}

// The path may be in braces, which lets it hold a semicolon, or in double quotes; key names match
// in either case, blanks after the semicolon are skipped, and CREATE_DB serves as well as DBQ.
TEST_F(WorkbookTest, PathMayBeQuotedOrBraced) {
    const QString ours = InstalledWorkbookDrivers().value(0);
    for (const QString& connect : {"DRIVER={" + ours + "};DBQ={" + Path("a;b.xls") + "}",
                                   "driver={" + ours + "}; dbq=\"" + Path("c.xls") + "\"",
                                   "DRIVER={" + ours + "};CREATE_DB=\"" + Path("d.xls") + "\""}) {
        SCOPED_TRACE(connect.toStdString());
        WorkbookConnection connection;
        QString error;
        ASSERT_TRUE(connection.Open(connect, &error)) << error.toStdString();
        ASSERT_EQ(Run(connection, {kCreateData}), QString());
        ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
    }
    // Exactly three files, with the semicolon kept and no braces or quotes in their names, so the
    // delimiters were stripped.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files),
              QStringList({"a;b.xls", "c.xls", "d.xls"}));
}

// A missing workbook is made on closing once a statement ran in it; a connection that only
// looked (the export's first read of a workbook not there yet) leaves no file, so no empty
// "Sheet1" ends up beside the tables.
TEST_F(WorkbookTest, MissingFileIsMadeOnCloseOnceAStatementRan) {
    QString error;
    {
        WorkbookConnection connection;
        OpenNew(connection);
        // This connection ran no statement, so Close succeeds without making the file.
        ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
        EXPECT_FALSE(QFile::exists(Path()));
    }
    WorkbookConnection connection;
    OpenNew(connection);
    ASSERT_EQ(Run(connection, {kCreateData}), QString());
    // Executing a statement writes nothing yet; only Close makes the file.
    EXPECT_FALSE(QFile::exists(Path()));
    ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
    ASSERT_TRUE(QFile::exists(Path()));
    EXPECT_EQ(ReadTables(Path()).size(), 1u);
}

// A read and a refused insert leave the workbook unchanged, so the destructor's close must not
// rewrite it: the same inode rules out a replacement by rename, the same bytes any rewrite in
// place.
TEST_F(WorkbookTest, UnchangedWorkbookIsNotWritten) {
    WriteTables(Path(), {{"Data", {{"Num"}, {"1"}}}});
    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &before), 0);
    const QByteArray bytes = FileBytes(Path());
    {
        WorkbookConnection connection;
        QString error;
        ASSERT_TRUE(connection.Open(ConnectString(Path()), &error)) << error.toStdString();
        EXPECT_EQ(RowCount(connection, "Data"), 1);
        EXPECT_NE(Run(connection, {"INSERT INTO Data (X) VALUES ('1')"}), QString());
    }
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(Path()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(FileBytes(Path()), bytes);
}

TEST_F(WorkbookTest, ReadOnlyConnectionChangesNothing) {
    WriteTables(Path(), {{"Data", {{"Num"}, {"1"}}}});
    const QByteArray bytes = FileBytes(Path());
    WorkbookConnection connection;
    QString error;
    ASSERT_TRUE(connection.Open(
        "DRIVER={" + InstalledWorkbookDrivers().value(0) + "};READONLY=TRUE;DBQ=" + Path(), &error))
        << error.toStdString();
    // The read-only connection refuses the insert with ReadOnly yet still answers queries, and its
    // Close succeeds without touching the file.
    EXPECT_EQ(Run(connection, {"INSERT INTO Data (Num) VALUES ('2')"}), errors::ReadOnly());
    EXPECT_EQ(RowCount(connection, "Data"), 1);
    EXPECT_TRUE(connection.Close(&error));
    EXPECT_EQ(FileBytes(Path()), bytes);
}

TEST_F(WorkbookTest, ConnectionOpensAgainAfterClosing) {
    WorkbookConnection connection;
    OpenNew(connection);
    QString error;
    EXPECT_FALSE(connection.Open(ConnectString(Path()), &error));
    // The refused second Open leaves the first connection open, as the statements that follow
    // show.
    EXPECT_EQ(error, errors::AlreadyOpen());
    ASSERT_EQ(Run(connection, {kCreateData, "INSERT INTO Data VALUES ('1', 'a')"}), QString());
    ASSERT_TRUE(connection.Close(&error));
    // A second Close on a closed connection succeeds and does nothing.
    EXPECT_TRUE(connection.Close(&error));  // closing again does nothing
    EXPECT_EQ(Run(connection, {"INSERT INTO Data VALUES ('2', 'b')"}), errors::NotOpen());
    EXPECT_EQ(connection.Query("SELECT * FROM Data", &error), nullptr);
    EXPECT_EQ(error, errors::NotOpen());

    // Reopening the same path reads the workbook written by the first close, so the new row goes
    // under the row already there.
    OpenNew(connection);
    ASSERT_EQ(Run(connection, {"INSERT INTO Data VALUES ('2', 'b')"}), QString());
    ASSERT_TRUE(connection.Close(&error));
    const std::vector<SheetTable> expected{
        {"Data", {{"Num", "RecordTime"}, {"1", "a"}, {"2", "b"}}}};
    EXPECT_EQ(ReadTables(Path()), expected);
}

// ---- Round trips -------------------------------------------------------------------------

struct RoundTripCase {
    const char* name;
    SheetTable table;
};

// The cases cover non-Latin sheet and column names, apostrophes that the literal's doubling must
// survive, empty cells, leading and trailing blanks, and texts of the longest length an insert
// accepts, alongside shorter long ones.
const RoundTripCase kRoundTrips[] = {
    {"ascii",
     {"Data", {{"Num", "RecordTime"}, {"1", "2024-03-05 08:30"}, {"2", "2024-03-05 09:00"}}}},
    {"chinese",
     {QString::fromUtf8("概述"),
      {{QString::fromUtf8("项目"), QString::fromUtf8("状态")},
       {QString::fromUtf8("温度"), QString::fromUtf8("正常")},
       {QString::fromUtf8("湿度"), QString::fromUtf8("超上限 5%")}}}},
    {"apostrophes", {"Quotes", {{"it's", "''"}, {"'", "a''b"}, {"don't", "'x'"}}}},
    {"empty cells", {"Gaps", {{"A", "B", "C"}, {"", "x", ""}, {"", "", ""}, {"y", "", "z"}}}},
    {"spaces and latin-1",
     {"Summary",
      {{"Item", "State"},
       {" Serial Number:", " UTH00012345 "},
       {QString::fromUtf8("°C é"), QString::fromUtf8("mixed °C and 中")}}}},
    {"longest texts, continued",
     {"Long",
      {{"Latin", "Wide"},
       {QString(16444, QChar(0xE9)), QString(8221, QChar(0x6E29))},
       {QString(16000, 'b'), QString(8000, QChar(0x6E7F))}}}},
};

// Each case goes to a file named after it, then must read back identically through a new engine
// connection and, where installed, through xlrd.
TEST_F(WorkbookTest, WrittenWorkbooksReadBack) {
    for (const RoundTripCase& c : kRoundTrips) {
        SCOPED_TRACE(c.name);
        const QString path = Path(QString::fromLatin1(c.name) + ".xls");
        WriteTables(path, {c.table});
        EXPECT_EQ(ReadTables(path), std::vector<SheetTable>({c.table}));
        if (const auto xlrd = ReadWithXlrd(path)) {
            EXPECT_EQ(*xlrd, std::vector<SheetTable>({c.table}));
        }
    }
}

TEST_F(WorkbookTest, ManyStringsNeedContinueRecords) {
    // 3000 distinct texts of 24 characters: about 80 KB of strings, ten records.
    SheetTable table{"Strings", {{"Latin", "Wide"}}};
    // Two texts per row, none equal to any other: the zero-padded number keeps all Latin texts the
    // same length, and the wide ones carry the row number too.
    for (int i = 0; i < 3000; ++i)
        table.rows.push_back({QStringLiteral("value %1 of the table").arg(i, 4, 10, QChar('0')),
                              QString::fromUtf8("值 %1 温度湿度").arg(i)});
    WriteTables(Path(), {table});
    EXPECT_EQ(ReadTables(Path()), std::vector<SheetTable>({table}));
    if (const auto xlrd = ReadWithXlrd(Path())) {
        EXPECT_EQ(*xlrd, std::vector<SheetTable>({table}));
    }
}

// The export's own shape: 60000 rows of four columns, 50001 in the first table and the rest in
// a second one.
TEST_F(WorkbookTest, SixtyThousandRowsOverTwoSheets) {
    const QStringList columns{"Num", "RecordTime", "Temperature", "Humidity"};
    std::vector<SheetTable> tables{{"Data", {columns}}, {"Data2", {columns}}};
    // i <= 50000 puts rows 0 to 50000, 50001 of them, in Data and the other 9999 in Data2. The
    // hour is padded with a blank, the minute with a zero: i = 61 gives "2024-03-05  1:01".
    // Temperature cycles over 20.0 to 29.9, humidity over 50.0 to 79.9.
    for (int i = 0; i < 60000; ++i) {
        tables[i <= 50000 ? 0 : 1].rows.push_back(
            {QString::number(i + 1),
             QStringLiteral("2024-03-05 %1:%2").arg(i / 60 % 24, 2).arg(i % 60, 2, 10, QChar('0')),
             QString::number(20.0 + (i % 100) / 10.0, 'f', 1),
             QString::number(50.0 + (i % 300) / 10.0, 'f', 1)});
    }
    WriteTables(Path(), tables);
    EXPECT_EQ(ReadTables(Path()), tables);
    if (const auto xlrd = ReadWithXlrd(Path())) {
        EXPECT_EQ(*xlrd, tables);
    }
}

// A full sheet of distinct texts makes a file of about 16 MB, whose FAT needs DIFAT sectors.
TEST_F(WorkbookTest, FullSheetNeedsDifatAndRefusesOneMoreRow) {
    // Ten columns of texts distinct in every cell, built as rNcM so no text repeats.
    QStringList columns;
    for (int c = 0; c < 10; ++c) columns << QStringLiteral("C%1").arg(c);
    SheetTable table{"Full", {columns}};
    {
        WorkbookConnection connection;
        OpenNew(connection);
        QStringList definitions;
        for (const QString& column : columns) definitions << column + " TEXT";
        ASSERT_EQ(Run(connection, {"CREATE TABLE Full (" + definitions.join(',') + ")"}),
                  QString());
        QString error;
        // Rows 1 to 65535 plus the header fill all 65536 rows; Execute is called directly so a
        // failure names the row's error.
        for (int r = 1; r < 65536; ++r) {
            QStringList row;
            for (int c = 0; c < 10; ++c) row << QStringLiteral("r%1c%2").arg(r).arg(c);
            ASSERT_TRUE(connection.Execute(InsertStatement("Full", columns, row), &error))
                << error.toStdString();
            table.rows.push_back(row);
        }
        // One row past a full sheet is refused with TableFull.
        EXPECT_EQ(Run(connection, {InsertStatement("Full", columns, table.rows.back())}),
                  errors::TableFull(u"Full"));
        ASSERT_TRUE(connection.Close(&error)) << error.toStdString();
    }
    const QByteArray bytes = FileBytes(Path());
    // Only a lower bound on the file's size is checked.
    EXPECT_GT(bytes.size(), 7 * 1024 * 1024);
    // The header's count of DIFAT sectors.
    EXPECT_GT(quint8(bytes[0x48]) | quint8(bytes[0x49]) << 8, 0);
    EXPECT_EQ(ReadTables(Path()), std::vector<SheetTable>({table}));
    // Against xlrd only the sheet count, the row count and the last row are compared.
    if (const auto xlrd = ReadWithXlrd(Path())) {
        ASSERT_EQ(xlrd->size(), 1u);
        EXPECT_EQ(xlrd->front().rows.size(), 65536u);
        EXPECT_EQ(xlrd->front().rows.back(), table.rows.back());
    }
}

// LibreOffice, where installed, converts every sheet to a CSV file.
TEST_F(WorkbookTest, LibreOfficeReadsWhatIsWritten) {
    // Searched for on PATH; without it the test is skipped, not failed.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) GTEST_SKIP() << "LibreOffice is not installed";
    // The first three round-trip tables, plus a sheet with one 5000-character wide text followed
    // by a short row.
    const std::vector<SheetTable> tables{
        kRoundTrips[0].table,
        kRoundTrips[1].table,
        kRoundTrips[2].table,
        {"Long", {{"Wide"}, {QString(5000, QChar(0x6E29))}, {"after"}}}};
    WriteTables(Path(), tables);
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    // The -env option gives LibreOffice a profile inside the temporary folder, so the conversion
    // uses no user profile.
    process.start(
        office,
        {"-env:UserInstallation=file://" + m_dir.filePath("profile"), "--headless", "--convert-to",
         // Comma, quote, UTF-8, ..., -1: every sheet to a file of its own.
         "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
         "--outdir", m_dir.filePath("csv"), Path()});
    // Up to three minutes; the exit status is not checked, only the CSV files it should have
    // written.
    ASSERT_TRUE(process.waitForFinished(180000));
    for (const SheetTable& table : tables) {
        SCOPED_TRACE(table.name.toStdString());
        // Converting every sheet separately names each file after the workbook's base name and the
        // sheet, such as book-Data.csv.
        QFile csv(m_dir.filePath("csv/book-" + table.name + ".csv"));
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << process.readAll().toStdString();
        QStringList expected;
        for (const QStringList& row : table.rows) {
            QStringList fields;
            for (const QString& cell : row)
                fields << (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"'))
                               ? '"' + QString(cell).replace("\"", "\"\"") + '"'
                               : cell);
            expected << fields.join(QLatin1Char(','));
        }
        // Splitting on newlines and dropping empty parts ignores the file's final newline; none of
        // these cells holds a newline.
        EXPECT_EQ(QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                  expected);
    }
}

// ---- Failed writes -----------------------------------------------------------------------

TEST_F(WorkbookTest, FailedWriteLeavesTheOldFile) {
    // Each case breaks writing after 10000 inserts are pending and before Close; the close must
    // fail with WriteFailed and leave the old file's bytes as the only file in the folder.
    const struct {
        const char* name;
        // Makes the write fail; returns what puts things back, or null to skip the case.
        std::function<std::function<void()>(const QString& folder)> breakWrite;
    } cases[] = {
        {"file size limit",
         [](const QString&) -> std::function<void()> {
             // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
             const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
             // The current limits, kept so the restore can put them back.
             rlimit old{};
             getrlimit(RLIMIT_FSIZE, &old);
             rlimit small = old;
             // A 64 KB file-size limit, which the test expects the 10000-row workbook to exceed.
             small.rlim_cur = 64 * 1024;
             setrlimit(RLIMIT_FSIZE, &small);
             // Captures the old limit and handler by value, since it runs after this lambda has
             // returned.
             return [old, oldHandler] {
                 setrlimit(RLIMIT_FSIZE, &old);
                 std::signal(SIGXFSZ, oldHandler);
             };
         }},
        {"read-only folder",
         [](const QString& folder) -> std::function<void()> {
             // The superuser writes anyway.
             if (geteuid() == 0) return nullptr;
             // Without write permission on the folder no file can be created or renamed in it;
             // 0755 afterwards lets QTemporaryDir delete the folder.
             chmod(QFile::encodeName(folder).constData(), 0555);
             return [folder] { chmod(QFile::encodeName(folder).constData(), 0755); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("book.xls");
        WriteTables(path, {{"Data", {{"Num"}, {"1"}}}});
        const QByteArray old = FileBytes(path);
        WorkbookConnection connection;
        QString error;
        ASSERT_TRUE(connection.Open(ConnectString(path), &error)) << error.toStdString();
        for (int i = 0; i < 10000; ++i)
            ASSERT_TRUE(connection.Execute(
                QStringLiteral("INSERT INTO Data (Num) VALUES ('row %1')").arg(i), &error));
        const std::function<void()> restore = c.breakWrite(dir.path());
        // No restore means the case cannot be set up, as for the superuser: the connection closes
        // normally and the case is skipped.
        if (!restore) {
            connection.Close(nullptr);
            continue;
        }
        const bool written = connection.Close(&error);
        // Restores limits and permissions right after Close, before any check reads the file or
        // lists the folder.
        restore();
        EXPECT_FALSE(written);
        // WriteFailed with an empty reason, less its last character, is the fixed part of the
        // message; the reason that follows depends on the cause.
        EXPECT_TRUE(error.startsWith(errors::WriteFailed(path, u"").chopped(1)))
            << error.toStdString();
        EXPECT_EQ(FileBytes(path), old);
        // Hidden files are listed too, so no leftover file of the failed write, hidden or not, may
        // remain beside book.xls.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"book.xls"});
    }
}

}  // namespace
