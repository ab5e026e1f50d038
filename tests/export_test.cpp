// Exports of the recording: which files a Save writes, the workbook (two tables as the pages show
// them, the split at 50001 rows, the backup of an existing "Data" sheet, a second export that
// replaces our tables, a failed one that changes nothing) read back through the engine, and the
// CSV for other programs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "export/csv_export.h"
#include "export/recording_export.h"
#include "export/spread_sheet.h"
#include "export/workbook/biff8_writer.h"
#include "export/workbook/compound_file.h"
#include "export/workbook/workbook_connection.h"
#include "platform/system_language.h"
#include "recording/page_texts.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "session/file_commands.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

// A sheet of a workbook as the engine reads it: the header row, then the rows.
std::vector<QStringList> ReadSheet(const QString& path, const QString& sheet) {
    // Opens its own connection through the Excel driver found on the system, so each call reads
    // the file as it is on disk.
    WorkbookConnection db;
    QString error;
    EXPECT_TRUE(db.Open(WorkbookConnectString(FindExcelDriverName(), path), &error))
        << error.toStdString();
    // The range covers the whole grid of an .xls sheet (columns A to IV, 65536 rows), so every
    // column and row is read whatever the sheet holds.
    std::unique_ptr<WorkbookQuery> q =
        db.Query(QStringLiteral("SELECT * FROM [%1$A1:IV65536]").arg(sheet), &error);
    std::vector<QStringList> rows;
    // A sheet that cannot be queried gives an empty vector; tests use this to check that a sheet
    // is absent.
    if (!q) return rows;
    QStringList header;
    for (int c = 0; c < q->ColumnCount(); ++c) header << q->ColumnName(c);
    rows.push_back(header);
    while (q->Next()) {
        QStringList row;
        for (int c = 0; c < q->ColumnCount(); ++c) row << q->Value(c);
        rows.push_back(row);
    }
    return rows;
}

// A fixed start and a one-minute interval make the times, and so the exported cells, the same on
// every run.
std::unique_ptr<CRecording> Sample(int kind, int count) {
    SampleSpec spec;
    spec.kind = kind;
    spec.count = count;
    spec.intervalMinutes = 1;
    spec.start = {2024, 3, 5, 8, 30, 0};
    auto r = NewRecording();
    GenerateSampleRecording(*r, spec);
    return r;
}

// A sheet of someone else's in a workbook: rows[0] names the columns.
void WriteWorkbookTable(const QString& path, const QString& table,
                        const std::vector<QStringList>& rows) {
    WorkbookConnection db;
    QString error;
    ASSERT_TRUE(db.Open(WorkbookConnectString(FindExcelDriverName(), path), &error));
    QStringList columns;
    // Every column is declared TEXT so the values read back as the same strings that are compared
    // later.
    for (const QString& name : rows[0]) columns << QStringLiteral("[%1] TEXT").arg(name);
    ASSERT_TRUE(db.Execute(
        QStringLiteral("CREATE TABLE [%1] (%2)").arg(table, columns.join(QStringLiteral(", "))),
        &error))
        << error.toStdString();
    for (size_t r = 1; r < rows.size(); ++r)
        ASSERT_TRUE(db.Execute(QStringLiteral("INSERT INTO [%1] VALUES ('%2')")
                                   .arg(table, rows[r].join(QStringLiteral("', '"))),
                               &error))
            << error.toStdString();
    // Closing the connection writes the table, so a later export finds this sheet already in the
    // file.
    ASSERT_TRUE(db.Close(&error)) << error.toStdString();
}

// Each test gets a fresh temporary folder and English texts; the global unit is reset to Celsius
// before and after because the CSV test changes it.
class ExportTest : public ::testing::Test {
  protected:
    ExportTest() { g_tempUnit = g_unitC; }
    ~ExportTest() override { g_tempUnit = g_unitC; }
    QTemporaryDir dir;
    LanguageScope english{kLanguageEnglish};
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

// Each case gives the name as typed, the chosen filter and the files expected; an empty string
// means no file of that kind.
TEST(SavePlan, FilesBySavedNameAndFilter) {
    const struct {
        const char* name;
        int filter;
        const char *recording, *workbook, *csv;  // "" when not written
    } cases[] = {
        {"data", kSaveRecording, "data.mvrd", "", ""},
        {"x.mvrd", kSaveWorkbook, "x.mvrd", "x.mvrd.xls", ""},
        {"x.MVRD", kSaveRecording, "x.MVRD.mvrd", "", ""},
        {"a.b.mvrd", kSaveRecording, "a.b.mvrd.mvrd", "", ""},
        {"book.xls", kSaveWorkbook, "", "book.xls", ""},
        {"book", kSaveWorkbook, "", "book.xls", ""},
        // The workbook goes to the name as typed, never over the recording file just written.
        {"book.xls", kSaveRecording, "book.xls.mvrd", "book.xls", ""},
        {"readings", kSaveCsv, "", "", "readings.csv"},
        {"readings.csv", kSaveCsv, "", "", "readings.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        // PlanSave gets the full path and the typed name; each planned path is the folder plus the
        // planned name.
        const SavePlan plan = PlanSave(QStringLiteral("/d/") + name, name, c.filter);
        auto expect = [](const std::optional<SaveName>& got, const char* wanted) {
            // An empty wanted name means the plan must hold no file of that kind.
            if (!*wanted) {
                EXPECT_FALSE(got.has_value());
                return;
            }
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->name, QLatin1String(wanted));
            EXPECT_EQ(got->path, QStringLiteral("/d/") + QLatin1String(wanted));
        };
        expect(plan.recording, c.recording);
        expect(plan.workbook, c.workbook);
        expect(plan.csv, c.csv);
    }
}

// The driver is chosen by name from the installed list: only the entry naming Excel in that case
// matches, and an empty list gives an empty name.
TEST(SpreadSheet, DriverChoiceAndQuoting) {
    EXPECT_EQ(ChooseExcelDriver({QStringLiteral("Microsoft Access Driver (*.mdb)"),
                                 QStringLiteral("Microsoft Excel Driver (*.xls)")}),
              QStringLiteral("Microsoft Excel Driver (*.xls)"));
    EXPECT_EQ(ChooseExcelDriver({QStringLiteral("excel, lower case")}), QString());
    EXPECT_EQ(ChooseExcelDriver({}), QString());
    EXPECT_TRUE(FindExcelDriverName().contains(QLatin1String("Excel")));
    // Apostrophes are doubled inside SQL literals.
    EXPECT_EQ(SqlQuoted(QStringLiteral("O'Brien's")), QStringLiteral("O''Brien''s"));
    // Values go in braces, and a '}' inside them is doubled: "/a b}.xls" becomes "{/a b}}.xls}";
    // the same path is given to create and to open the file.
    EXPECT_EQ(WorkbookConnectString(QStringLiteral("D"), QStringLiteral("/a b}.xls")),
              QStringLiteral("DRIVER={D};DSN='';FIRSTROWHASNAMES=1;READONLY=FALSE;"
                             "CREATE_DB={/a b}}.xls};DBQ={/a b}}.xls}"));
}

// A temperature recording gives 10 summary rows and 3 list columns, temperature and humidity give
// 15 and 4.
TEST_F(ExportTest, WorkbookHoldsTheSummaryAndTheRecordList) {
    const struct {
        int kind;
        int summaryRows, dataColumns;
    } cases[] = {{kKindTemp, 10, 3}, {kKindTempHumi, 15, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto r = Sample(c.kind, 25);
        const QString path = dir.filePath(QStringLiteral("k%1.xls").arg(c.kind));
        const ExportOutcome outcome = ExportRecording(*r, ExportFormat::kWorkbook, path);
        ASSERT_TRUE(outcome.ok) << outcome.databaseError.toStdString();
        const auto summary = ReadSheet(path, QStringLiteral("Summary"));
        // One header row plus one row per summary item.
        ASSERT_EQ(int(summary.size()), 1 + c.summaryRows);
        EXPECT_EQ(summary[0], (QStringList{QStringLiteral("Item"), QStringLiteral("State")}));
        // The first summary row holds the recording's first label and value.
        EXPECT_EQ(summary[1], (QStringList{r->m_labels[0], r->m_values[0]}));
        const auto data = ReadSheet(path, QStringLiteral("Data"));
        // 26 is the header plus the 25 readings.
        ASSERT_EQ(data.size(), 26u);
        ASSERT_EQ(int(data[0].size()), c.dataColumns);
        EXPECT_EQ(data[0][1], QStringLiteral("RecordTime"));
        // The last row equals the text the list page shows for reading 24, column by column.
        for (int col = 0; col < c.dataColumns; ++col)
            EXPECT_EQ(data[25][col], ListCellText(*r, 24, col));
        // No "Data" sheet was there before: no backup.
        EXPECT_TRUE(ReadSheet(path, QStringLiteral("CSpreadSheetBackup")).empty());
    }
}

// Folder and file names holding what a connection string gives meaning to (';', '=', braces),
// blanks and Chinese: the workbook is written exactly there and nowhere else.
TEST_F(ExportTest, WorkbookPathsWithSeparatorsBracesAndChinese) {
    auto r = Sample(kKindTemp, 5);
    const QString names[] = {
        QStringLiteral("a;b.xls"),           QStringLiteral("x=y;DBQ=z.xls"),
        QStringLiteral("{braced}.xls"),      QStringLiteral("close}} {open.xls"),
        QStringLiteral(u"冷库 3; 记录.xls"), QStringLiteral(" lead and trail .xls"),
    };
    // The folder name also holds ';', '=', braces, a blank and Chinese, so the folder path is
    // tested as well as the file names.
    const QString folder = dir.filePath(QStringLiteral(u"f;o=l}d{er 文件夹"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = folder + QLatin1Char('/') + name;
        const ExportOutcome outcome = ExportRecording(*r, ExportFormat::kWorkbook, path);
        ASSERT_TRUE(outcome.ok) << outcome.databaseError.toStdString();
        // 6 is the header plus the 5 readings.
        EXPECT_EQ(ReadSheet(path, QStringLiteral("Data")).size(), 6u);
    }
    QStringList expected;
    for (const QString& name : names) expected << name;
    expected.sort();
    // The folder must hold exactly the six names, so no part of a name was taken as a separate
    // file.
    QStringList written = QDir(folder).entryList(QDir::Files, QDir::Name);
    written.sort();
    EXPECT_EQ(written, expected);
}

TEST_F(ExportTest, LongListContinuesInASecondTable) {
    auto r = Sample(kKindTempHumi, 60000);
    const QString path = Path("long.xls");
    int lastReport = 0;
    const ExportOutcome outcome =
        ExportRecording(*r, ExportFormat::kWorkbook, path, [&](int done, int total) {
            EXPECT_EQ(total, 60000);
            lastReport = done;
            return true;
        });
    ASSERT_TRUE(outcome.ok) << outcome.databaseError.toStdString();
    EXPECT_EQ(lastReport, 60000);
    const auto data = ReadSheet(path, QStringLiteral("Data"));
    const auto data2 = ReadSheet(path, QStringLiteral("Data2"));
    // The first table takes 50001 readings and the second the remaining 9999, each with its header
    // row.
    ASSERT_EQ(data.size(), 1u + 50001u);
    ASSERT_EQ(data2.size(), 1u + 9999u);
    // Column 0 numbers the readings from 1, so Data2 goes on where Data stops.
    EXPECT_EQ(data[50001][0], QStringLiteral("50001"));
    EXPECT_EQ(data2[1][0], QStringLiteral("50002"));
    EXPECT_EQ(data2[9999][0], QStringLiteral("60000"));

    // A shorter recording saved over it leaves no second table of the longer one behind.
    auto shorter = Sample(kKindTempHumi, 5);
    // Saving 5 readings over the 60000 removes Data2 and moves the old Data, 50001 rows and its
    // header, into the backup.
    ASSERT_TRUE(ExportRecording(*shorter, ExportFormat::kWorkbook, path).ok);
    EXPECT_EQ(ReadSheet(path, QStringLiteral("Data")).size(), 6u);
    EXPECT_TRUE(ReadSheet(path, QStringLiteral("Data2")).empty());
    EXPECT_EQ(ReadSheet(path, QStringLiteral("CSpreadSheetBackup")).size(), 1u + 50001u);
}

// Table names in the order the connection lists them, so tests can compare the order too.
std::vector<QString> TableNames(const QString& path) {
    WorkbookConnection db;
    QString error;
    EXPECT_TRUE(db.Open(WorkbookConnectString(FindExcelDriverName(), path), &error));
    const QStringList names = db.TableNames();
    return {names.begin(), names.end()};
}

// An unreadable file gives an empty array.
QByteArray Bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Saving into a workbook again replaces our two tables, keeps the user's sheet, and backs up
// each Data sheet it replaces without writing over an earlier backup.
TEST_F(ExportTest, SavingAgainReplacesOurTablesAndKeepsEveryBackup) {
    const QString path = Path("twice.xls");
    // A sheet of the user's that no export may touch.
    WriteWorkbookTable(path, QStringLiteral("Mine"), {{"Kept", "Note"}, {"1", "x"}});
    auto first = Sample(kKindTempLimits, 3);
    auto second = Sample(kKindTempLimits, 7);
    ASSERT_TRUE(ExportRecording(*first, ExportFormat::kWorkbook, path).ok);
    // The second recording is saved twice: the first time backs up the 3-reading Data, the second
    // backs up the 7-reading Data under a new name.
    for (int time = 0; time < 2; ++time) {
        const ExportOutcome outcome = ExportRecording(*second, ExportFormat::kWorkbook, path);
        ASSERT_TRUE(outcome.ok) << outcome.databaseError.toStdString();
    }
    EXPECT_EQ(TableNames(path),
              (std::vector<QString>{"Mine", "Summary", "Data", "CSpreadSheetBackup",
                                    "CSpreadSheetBackup2"}));
    EXPECT_EQ(ReadSheet(path, QStringLiteral("Mine")),
              (std::vector<QStringList>{{"Kept", "Note"}, {"1", "x"}}));
    // 11 is the header plus the 10 summary rows of this kind.
    EXPECT_EQ(ReadSheet(path, QStringLiteral("Summary")).size(), 11u);
    EXPECT_EQ(ReadSheet(path, QStringLiteral("Data")).size(), 8u);
    // 4 is the header plus the first recording's 3 readings.
    EXPECT_EQ(ReadSheet(path, QStringLiteral("CSpreadSheetBackup")).size(), 4u);
    const auto latest = ReadSheet(path, QStringLiteral("CSpreadSheetBackup2"));
    EXPECT_EQ(latest.size(), 8u);
    // The latest backup is the same as Data because the same recording was saved both times.
    EXPECT_EQ(latest, ReadSheet(path, QStringLiteral("Data")));
}

// A save that is cancelled or cannot back up the Data sheet leaves the workbook byte for byte.
TEST_F(ExportTest, FailedSaveLeavesTheWorkbookAsItWas) {
    const QString path = Path("kept.xls");
    // 2500 readings, so the cancel at 2000 comes well after the export has begun.
    auto r = Sample(kKindTempLimits, 2500);
    ASSERT_TRUE(ExportRecording(*r, ExportFormat::kWorkbook, path).ok);
    const QByteArray before = Bytes(path);
    // The callback returns false once 2000 readings are done, which cancels the export.
    const ExportOutcome cancelled = ExportRecording(*r, ExportFormat::kWorkbook, path,
                                                    [](int done, int) { return done < 2000; });
    EXPECT_FALSE(cancelled.ok);
    // The whole file must be unchanged, so no partly written workbook reaches the disk.
    EXPECT_EQ(Bytes(path), before);
}

TEST_F(ExportTest, ExistingDataSheetIsBackedUp) {
    const QString path = Path("other.xls");
    {
        // The block ends this sheet object before the file is opened again.
        CSpreadSheet sheet(path, QStringLiteral("Data"), true);
        sheet.StartBatch();
        ASSERT_TRUE(
            sheet.SetHeaderRow({QStringLiteral("Num"), QStringLiteral("RecordTime")}, true));
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(sheet.PutRow({QString::number(i), QStringLiteral("t'%1").arg(i)}));
        ASSERT_TRUE(sheet.WriteBack()) << sheet.LastError().toStdString();
    }
    CSpreadSheet again(path, QStringLiteral("Data"), true);
    EXPECT_TRUE(again.Backup());
    const auto backup = ReadSheet(path, QStringLiteral("CSpreadSheetBackup"));
    // The header plus the 3 rows written above.
    ASSERT_EQ(backup.size(), 4u);
    EXPECT_EQ(backup[0], (QStringList{QStringLiteral("Num"), QStringLiteral("RecordTime")}));
    EXPECT_EQ(backup[3], (QStringList{QStringLiteral("3"), QStringLiteral("t'3")}));

    // A backup already there is the user's data too: the next goes beside it.
    CSpreadSheet third(path, QStringLiteral("Data"), true);
    EXPECT_TRUE(third.Backup());
    // Data is unchanged, so the second backup has the same rows as the first.
    EXPECT_EQ(ReadSheet(path, QStringLiteral("CSpreadSheetBackup2")), backup);
}

// Column names with ']' in someone's Data sheet are backed up (']' is doubled in the
// statements); a backup that cannot be made is said, and nothing is written over the sheet.
TEST_F(ExportTest, BackupOfOddColumnNamesOrItsFailureIsSaid) {
    const QString path = Path("odd.xls");
    {
        CSpreadSheet sheet(path, QStringLiteral("Data"), true);
        sheet.StartBatch();
        ASSERT_TRUE(sheet.SetHeaderRow(
            {QStringLiteral("a]b"), QStringLiteral("b]]"), QStringLiteral("[c]")}, true));
        ASSERT_TRUE(sheet.PutRow({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        ASSERT_TRUE(sheet.WriteBack()) << sheet.LastError().toStdString();
    }
    {
        CSpreadSheet again(path, QStringLiteral("Data"), true);
        EXPECT_TRUE(again.Backup()) << again.LastError().toStdString();
        // A backup that worked does not set the failure flag.
        EXPECT_FALSE(again.BackupFailed());
    }
    const auto backup = ReadSheet(path, QStringLiteral("CSpreadSheetBackup"));
    ASSERT_EQ(backup.size(), 2u);
    EXPECT_EQ(backup[0],
              (QStringList{QStringLiteral("a]b"), QStringLiteral("b]]"), QStringLiteral("[c]")}));
    EXPECT_EQ(backup[1],
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));

    // Another program's Data sheet with two columns named alike (names compare without case)
    // cannot be copied by statements: the backup fails, is said, and the file stays.
    {
        // The workbook is written directly through the BIFF8 and compound file writers, bypassing
        // the driver, so that two headings differing only in case can exist.
        workbook::Workbook book;
        workbook::Sheet data(QStringLiteral("Data"));
        // Header cells are stored as interned strings; the row holds their indexes.
        const quint32 header[] = {book.cells->Intern(u"Temp"), book.cells->Intern(u"TEMP")};
        data.AppendRow(header);
        book.sheets.push_back(std::move(data));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(workbook::WriteCompoundFile(workbook::WriteBiff8Workbook(book)));
    }
    auto r = Sample(kKindTemp, 3);
    QStringList told;
    const QByteArray before = ReadFile(path);
    told.clear();
    // No progress callback; the message callback collects what the export tells the user.
    const ExportOutcome again = ExportRecording(*r, ExportFormat::kWorkbook, path, {},
                                                [&](const QString& m) { told << m; });
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.databaseError.contains(QLatin1String("could not be backed up")))
        << again.databaseError.toStdString();
    // The failure is told exactly once.
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(ReadFile(path), before);
}

// Any cell text, apostrophes included, is stored as shown.
TEST_F(ExportTest, CellTextsAreStoredAsShown) {
    // One column whose three rows hold apostrophes, text that reads like an SQL statement, and
    // Chinese.
    class Texts final : public ExportTable {
      public:
        QStringList Captions() const override { return {QStringLiteral("Item")}; }
        int RowCount() const override { return 3; }
        QString Cell(int row, int) const override {
            return QStringList{QStringLiteral("O'Brien's"), QStringLiteral("'); DROP TABLE x"),
                               QStringLiteral(u"冷库 3")}[row];
        }
    } texts;
    const QString path = Path("texts.xls");
    CSpreadSheet sheet(path, QStringLiteral("Data"), true);
    // ExportList writes the table under the name "T".
    ASSERT_TRUE(sheet.ExportList(texts, QStringLiteral("T"), path));
    const auto rows = ReadSheet(path, QStringLiteral("T"));
    // The header plus the three rows.
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i + 1][0], texts.Cell(i, 0));
}

TEST_F(ExportTest, ChineseTablesAndColumns) {
    // The names of the tables and the captions come from the Chinese texts.
    LanguageScope chinese(kLanguageChinese);
    auto r = Sample(kKindTempHumi, 5);
    const QString path = Path("zh.xls");
    ASSERT_TRUE(ExportRecording(*r, ExportFormat::kWorkbook, path).ok);
    // Text 29 is the name of the data sheet and text 30 its first caption.
    const auto data = ReadSheet(path, LoadText(29));
    ASSERT_EQ(data.size(), 6u);
    EXPECT_EQ(data[0][0], LoadText(30));
    // Text 34 names the summary sheet: the header plus the 15 rows of this kind.
    EXPECT_EQ(ReadSheet(path, LoadText(34)).size(), 16u);
}

TEST_F(ExportTest, CsvForOtherPrograms) {
    const struct {
        int kind;
        bool fahrenheit;
        const char* header;
    } cases[] = {
        {kKindTempHumi, false, "Num,Time,Temperature (\u00B0C),Humidity (%RH)"},
        {kKindTemp, true, "Num,Time,Temperature (\u00B0F)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto r = Sample(c.kind, 3);
        // The unit is global, so it is set before each export and reset by the fixture.
        g_tempUnit = c.fahrenheit ? g_unitF : g_unitC;
        r->m_series[1] = kMissingReading;  // an invalid reading is an empty field
        const QString path = Path("r.csv");
        ASSERT_TRUE(ExportRecording(*r, ExportFormat::kCsv, path).ok);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Lines end with CRLF; splitting on it leaves an empty last element.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 5);  // header, three rows, the empty rest after the last CRLF
        EXPECT_EQ(lines[0], QString::fromUtf8(c.header));
        const QStringList first = lines[1].split(QLatin1Char(','));
        EXPECT_EQ(first[0], QStringLiteral("1"));
        EXPECT_EQ(first[1], IsoLocalTime(r->m_times[0]));
        const double v = r->m_series[0];
        // Values are written with two decimals, converted to Fahrenheit when that unit is chosen.
        EXPECT_EQ(first[2], QString::number(c.fahrenheit ? CelsiusToFahrenheit(v) : v, 'f', 2));
        EXPECT_EQ(lines[2].split(QLatin1Char(','))[2], QString());
        EXPECT_EQ(lines[4], QString());
    }
    // Berlin in summer and winter; a time that cannot be shown is empty.
    EXPECT_EQ(IsoLocalTime(MakeLocalTime({2024, 3, 5, 8, 30, 0})),
              QStringLiteral("2024-03-05T08:30:00+01:00"));
    EXPECT_EQ(IsoLocalTime(MakeLocalTime({2024, 7, 1, 23, 59, 59})),
              QStringLiteral("2024-07-01T23:59:59+02:00"));
    EXPECT_EQ(IsoLocalTime(0), QString());
}

TEST_F(ExportTest, CsvQuotingAndAFailedWrite) {
    // A caption holding a comma, a cell holding quotes and a cell holding a line break check the
    // quoting rules.
    class Odd final : public ExportTable {
      public:
        QStringList Captions() const override {
            return {QStringLiteral("a,b"), QStringLiteral("c")};
        }
        int RowCount() const override { return 1; }
        QString Cell(int, int column) const override {
            return column == 0 ? QStringLiteral("say \"hi\"") : QStringLiteral("x\ny");
        }
    } odd;
    const QString path = Path("odd.csv");
    ASSERT_TRUE(WriteCsv(odd, path).ok());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Fields holding a comma, a quote or a line break are quoted, quotes inside are doubled, the
    // line break stays inside its quotes, "c" stays bare, and each row ends with CRLF.
    EXPECT_EQ(f.readAll(), QByteArray("\"a,b\",c\r\n\"say \"\"hi\"\"\",\"x\ny\"\r\n"));
    f.close();
    // A folder that does not exist: the write fails and says so.
    EXPECT_FALSE(WriteCsv(odd, Path("none/odd.csv")).ok());
}

}  // namespace
