/*
 * Drives the history dialog and the archive settings dialog end to end over a real archive. The
 * fixture points XDG_DATA_HOME at a temporary folder, so the default archive lives there, and puts
 * the old value back only after joining the off-thread work. Import saves a recording into that
 * folder and imports it into the archive the default URL names. Reads run asynchronously, so each
 * step that starts one pumps the event loop with RunUntil before the tables are checked.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>

#include "app/archive_dialog.h"
#include "app/history_dialog.h"
#include "app/main_window.h"
#include "archive/archive_import.h"
#include "archive/archive_store.h"
#include "platform/off_thread.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "session/user_settings.h"
#include "test_support.h"
#include "views/data_page.h"
#include "widget_app.h"

namespace {

// Processes events in slices of up to 20 ms until done holds or 30 seconds pass; the last check
// decides, so a condition met at the deadline still counts.
bool RunUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Row whose first column has this text, or -1; rows without an item there are skipped. Tests look
// rows up by text rather than by position.
int RowOf(const QTableWidget* table, const QString& first) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0) && table->item(row, 0)->text() == first) return row;
    return -1;
}

// A data folder of its own, so the default archive in it holds only what a test put there.
class HistoryWindowTest : public ::testing::Test {
  protected:
    // m_data keeps the variable's value from before the test; App() runs before the variable is
    // changed.
    HistoryWindowTest() : m_data(qEnvironmentVariable("XDG_DATA_HOME")) {
        App();
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    }
    ~HistoryWindowTest() override {
        OffThreads::Instance().JoinAll();  // nothing reads the variable any more
        qputenv("XDG_DATA_HOME", m_data.toLocal8Bit());
    }
    // Opens the archive the default URL names, saves the recording under name in the temporary
    // folder and imports that file; a failing step marks the test failed and returns from Import.
    void Import(CRecording& r, const QString& name) {
        std::unique_ptr<ArchiveStore> store;
        ArchiveLocation location;
        ASSERT_TRUE(ParseArchiveUrl(ChosenArchiveUrl(std::nullopt), location));
        ASSERT_TRUE(OpenArchive(location, store));
        ASSERT_TRUE(ImportRecordingFile(*store, ChosenArchiveUrl(std::nullopt),
                                        SaveRecording(r, home, name))
                        .ok());
    }

    QTemporaryDir home;
    std::unique_ptr<CRecording> r = NewRecording();

  private:
    QString m_data;
};

TEST_F(HistoryWindowTest, ListsTheArchivesLoggersAndShowsAStretchOnThePages) {
    LanguageScope en(kLanguageEnglish);
    // One recording object serves both imports: first the 2020 readings, then 100 generated
    // readings from two days ago at 08:00, so the archive holds two loggers.
    auto file = NewRecording();
    FillKind1(*file);  // 2020: outside the last 30 days; one reading above, one below
    Import(*file, QStringLiteral("cold.mvrd"));
    SampleSpec spec;
    spec.count = 100;
    QDateTime recent = QDateTime::currentDateTime().addDays(-2);
    spec.start = {recent.date().year(), recent.date().month(), recent.date().day(), 8, 0, 0};
    GenerateSampleRecording(*file, spec);
    Import(*file, QStringLiteral("recent.mvrd"));

    CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
    const QPointer<CHistoryDlg> history = w.OnHistory();
    QTableWidget* loggers = history->LoggerTable();
    QTableWidget* stretches = history->StretchTable();
    // The list is checked only once the dialog has finished reading the archive.
    ASSERT_TRUE(RunUntil([&] { return !history->Reading(); }));
    ASSERT_EQ(loggers->rowCount(), 2) << history->StatusLabel()->text().toStdString();
    const int cold = RowOf(loggers, QStringLiteral("U2500012345"));
    const int humid = RowOf(loggers, SampleIdentity(kKindTempHumi));
    ASSERT_GE(cold, 0);
    ASSERT_GE(humid, 0);
    EXPECT_EQ(loggers->item(cold, 2)->text(), QStringLiteral("Cold room 3"));
    EXPECT_EQ(loggers->item(cold, 5)->text(), QStringLiteral("3"));
    EXPECT_EQ(loggers->item(cold, 7)->text(), QStringLiteral("0"));  // none in the period

    // The recent logger's history in the period: one stretch of all its readings.
    loggers->selectRow(humid);
    ASSERT_TRUE(RunUntil([&] { return !history->Reading(); }));
    ASSERT_EQ(stretches->rowCount(), 1);
    EXPECT_EQ(stretches->item(0, 2)->text(), QStringLiteral("100"));
    EXPECT_EQ(stretches->item(0, 3)->text(), QStringLiteral("00:05:00"));

    // Over the whole history the old logger shows its stretch and both excursions.
    loggers->selectRow(cold);
    history->WholeHistory()->setChecked(true);
    ASSERT_TRUE(RunUntil([&] { return !history->Reading(); }));
    // Turning on the whole history reads the list again, so the cold logger's row is looked up
    // anew.
    const int row = RowOf(loggers, QStringLiteral("U2500012345"));
    EXPECT_EQ(loggers->item(row, 7)->text(), QStringLiteral("2"));
    ASSERT_EQ(stretches->rowCount(), 1);
    // Three readings from 08:30 to 09:30 lie 30 minutes apart, the 00:30:00 checked below.
    EXPECT_EQ(stretches->item(0, 0)->text(), QStringLiteral("2020-3-5 08:30"));
    EXPECT_EQ(stretches->item(0, 1)->text(), QStringLiteral("2020-3-5 09:30"));
    EXPECT_EQ(stretches->item(0, 3)->text(), QStringLiteral("00:30:00"));

    // Show puts it on the pages as an opened file, and the dialog goes.
    ASSERT_TRUE(history->ShowButton()->isEnabled());
    history->ShowButton()->click();
    // Showing finishes asynchronously; the wait ends when the main recording takes the cold
    // logger's identity.
    ASSERT_TRUE(RunUntil([&] { return r->m_id == QStringLiteral("U2500012345"); }));
    // The QPointer is null once the dialog is deleted, so deleted or hidden both pass.
    EXPECT_TRUE(history.isNull() || !history->isVisible());
    EXPECT_EQ(r->m_shownCount, 3);
    EXPECT_EQ(r->m_temps[1], 5.25f);
    EXPECT_EQ(w.DataPage()->Model()->rowCount(), 3);
    EXPECT_TRUE(w.Control(IDC_SAVE)->isEnabled());
    EXPECT_EQ(w.StatusText(),
              QStringLiteral(" From the archive: U2500012345, 2020-3-5 08:30 to 2020-3-5 09:30"));
    // Saved as an opened file would be.
    w.m_chooseSaveFile = [&](const QString&) {
        return CMolvaneVelquistDlg::SaveChoice{home.filePath(QStringLiteral("again")), 1};
    };
    w.OnSave();
    EXPECT_EQ(w.StatusText(), QStringLiteral(" This file has saved: again.mvrd"));
}

// A logger's identity and description are shown as mvlog prints them: a tab, a line end or an
// escape sequence the logger holds shows as its escape, in the list and the stretches' caption.
TEST_F(HistoryWindowTest, ShowsALoggersTextsEscaped) {
    LanguageScope en(kLanguageEnglish);
    auto file = NewRecording();
    FillKind1(*file);
    // A tab, an escape character and a backslash in the identity; a line end, a tab and an escape
    // sequence in the description.
    file->m_id = QStringLiteral("U\t\x1b\\0012345");
    file->m_description = QStringLiteral("Cold\nroom\t3\x1b[2J");
    Import(*file, QStringLiteral("odd.mvrd"));

    CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
    const QPointer<CHistoryDlg> history = w.OnHistory();
    QTableWidget* loggers = history->LoggerTable();
    ASSERT_TRUE(RunUntil([&] { return !history->Reading(); }));
    ASSERT_EQ(loggers->rowCount(), 1) << history->StatusLabel()->text().toStdString();
    // Each control character shows as its escape, and the backslash is doubled.
    EXPECT_EQ(loggers->item(0, 0)->text(), QStringLiteral("U\\t\\x1b\\\\0012345"));
    EXPECT_EQ(loggers->item(0, 2)->text(), QStringLiteral("Cold\\nroom\\t3\\x1b[2J"));
    // Waits for any read begun after the list before the caption is checked.
    ASSERT_TRUE(RunUntil([&] { return !history->Reading(); }));
    EXPECT_TRUE(history->StretchCaption()->text().contains(QStringLiteral("U\\t\\x1b\\\\0012345")))
        << history->StretchCaption()->text().toStdString();
}

TEST_F(HistoryWindowTest, ArchiveSettingKeepsOnlyWhatItMay) {
    LanguageScope en(kLanguageEnglish);
    SetArchiveUrlSetting(QString());
    CArchiveDlg dialog(1.0f, nullptr);
    // Each URL, whether the setting keeps it, and how the problem text begins when it does not.
    const struct {
        const char* url;
        bool kept;
        const char* says;
    } cases[] = {
        {"postgresql://clerk:secret@db/molvane", false, "A password does not belong"},
        {"postgresql://db/molvane?password=secret", false, "A password does not belong"},
        {"mysql://db/molvane", false, "This is not an archive URL"},
        {"archive.sqlite", false, "Give the SQLite file's full path"},
        {"sqlite:", false, "sqlite: needs"},
        {"postgresql://clerk@db/molvane", true, ""},
        {"sqlite:/srv/molvane/archive.sqlite", true, ""},
        {"", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The setting starts at a known value each time, so a refused URL shows as that value
        // unchanged.
        SetArchiveUrlSetting(QStringLiteral("/before.sqlite"));
        dialog.UrlEdit()->setText(QString::fromUtf8(c.url));
        // accept() checks the URL and stores it only when it may be kept.
        dialog.accept();
        EXPECT_EQ(ArchiveUrlSetting(),
                  c.kept ? QString::fromUtf8(c.url) : QStringLiteral("/before.sqlite"));
        if (!c.kept) {
            EXPECT_TRUE(dialog.Problem()->text().startsWith(QString::fromUtf8(c.says)))
                << dialog.Problem()->text().toStdString();
        }
    }
    // Clears the setting again, as at the start, so no later test begins with one of these URLs.
    SetArchiveUrlSetting(QString());
}

}  // namespace
