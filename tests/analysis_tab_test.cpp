/*
 * Tests the Analysis page inside the main window CMolvaneVelquistDlg: its place as the third tab,
 * its refresh when a recording is opened or the unit changes, the zone choice kept in the user
 * settings across windows, and the PDF report written in the background with its status messages.
 * Each test calls App first and runs under a LanguageScope for its language.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <functional>

#include "app/main_window.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "session/user_settings.h"
#include "test_support.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "views/analysis_page.h"
#include "views/summary_page.h"
#include "views/zone_editor.h"
#include "widget_app.h"

namespace {

QString MeanCell(CMolvaneVelquistDlg& w) {
    // Row 1, column 1 is the mean in the temperature column.
    return w.AnalysisPage()->Table()->item(1, 1)->text();
}

TEST(AnalysisTab, BesideTheOtherPagesAndRefreshedWithThem) {
    App();
    for (const auto& [language, caption] :
         {std::pair{kLanguageEnglish, u"Analysis"}, {kLanguageChinese, u"分析"}}) {
        LanguageScope scope(language, /*fahrenheit=*/false);
        QTemporaryDir dir;
        auto source = NewRecording();
        // 1.95 °C in Fahrenheit is 1.95 × 9/5 + 32 = 35.51, the value checked after the unit
        // switch.
        FillKind1(*source);  // mean 1.95 degrees C
        const QString path = SaveRecording(*source, dir, QStringLiteral("trip.mvrd"));
        auto r = NewRecording();
        CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
        auto* tabs = static_cast<QTabWidget*>(w.Control(IDC_PAGES));
        // The analysis page is the third of three tabs, and its caption follows the language.
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->widget(2), w.AnalysisPage());
        EXPECT_EQ(tabs->tabText(2), QString::fromUtf16(caption));
        // Before a recording is opened, the mean cell shows the no-readings text.
        EXPECT_EQ(MeanCell(w), LoadOwnText(OwnText::kStatsNoReadings));

        w.OpenRecording(path, QStringLiteral("trip.mvrd"));
        EXPECT_EQ(MeanCell(w), QStringLiteral(u"1.95\u00B0C"));
        // Switching the unit refreshes the page at once, without another open.
        w.OnUnit(true);
        EXPECT_EQ(MeanCell(w), QStringLiteral(u"35.51\u00B0F"));
        // Making the tab current hides the summary page.
        tabs->setCurrentIndex(2);
        EXPECT_FALSE(w.AnalysisPage()->isHidden());
        EXPECT_TRUE(w.SummaryPage()->isHidden());
        // Its font follows the window's scale as the other pages' do.
        EXPECT_EQ(w.AnalysisPage()->Scale(), w.Scale());
    }
}

bool RunUntil(const std::function<bool()>& done) {
    // Pumps events in slices of at most 20 ms for up to 30 seconds, then checks once more so a
    // result reached at the deadline still counts.
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(AnalysisTab, ZoneChoiceIsRememberedForTheNextWindow) {
    App();
    LanguageScope en(kLanguageEnglish);
    const QString own = QStringLiteral("temperature above 6 single 10 warm\n");
    // The setting is reset first so the first window starts from the recording's limits.
    SetZoneChoiceSetting(ZoneChoice());
    {
        // The first window lives in this block and is destroyed before the second opens, so the
        // second learns the choice only through the settings.
        auto r = NewRecording();
        CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
        EXPECT_EQ(w.AnalysisPage()->Zones(), ZoneChoice());  // the limits at first
        CZoneEditor* editor = w.AnalysisPage()->ZoneEditor();
        // Chooses own zones, types a good line and applies it, which is what gets stored.
        editor->ChoiceBox()->activated(2);
        editor->Editor()->setPlainText(own);
        editor->ApplyButton()->click();
    }
    auto r = NewRecording();
    CMolvaneVelquistDlg again(*r, QString(), QSize(1920, 1080));
    CZoneEditor* editor = again.AnalysisPage()->ZoneEditor();
    EXPECT_TRUE(again.AnalysisPage()->Zones().own);
    EXPECT_EQ(again.AnalysisPage()->Zones().ownText, own);
    // The second window restores the own-zones entry and its text.
    EXPECT_EQ(editor->ChoiceBox()->currentIndex(), 2);
    EXPECT_EQ(editor->Editor()->toPlainText(), own);
    // A text that is not applied is not remembered either.
    editor->Editor()->setPlainText(QStringLiteral("temperature above"));
    // Editing without applying leaves the stored text as it was.
    EXPECT_EQ(ZoneChoiceSetting().ownText, own);
    // Reset so later tests start from the limits again.
    SetZoneChoiceSetting(ZoneChoice());
}

TEST(AnalysisTab, ReportWritesThePdfOffTheWindowsThread) {
    App();
    LanguageScope en(kLanguageEnglish);
    QTemporaryDir dir;
    auto r = NewRecording();
    CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
    QPushButton* report = w.AnalysisPage()->ReportButton();
    // The report button is disabled while there are no readings, like Print.
    EXPECT_FALSE(report->isEnabled());  // nothing to report on yet, as for Print

    auto source = NewRecording();
    SampleSpec spec;
    spec.count = 300;
    GenerateSampleRecording(*source, spec);
    w.OpenRecording(SaveRecording(*source, dir, QStringLiteral("trip.mvrd")),
                    QStringLiteral("trip.mvrd"));
    ASSERT_TRUE(report->isEnabled());
    ASSERT_TRUE(w.Control(IDC_PRINT)->isEnabled());

    const struct {
        const char* what;
        QString path;
        bool written;
    } cases[] = {
        {"written", dir.filePath(QStringLiteral("trip.pdf")), true},
        {"folder missing", dir.filePath(QStringLiteral("gone/trip.pdf")), false},
        // The recording's own file is never replaced by its report.
        {"the file on screen", dir.filePath(QStringLiteral("trip.mvrd")), false},
    };
    // The recording's bytes are read before the loop, to check that a report aimed at it changes
    // nothing.
    const QByteArray opened = ReadFile(dir.filePath(QStringLiteral("trip.mvrd")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file dialog is replaced by a function returning the case's path.
        w.m_chooseReportFile = [&c](const QString&) { return c.path; };
        w.AnalysisPage()->ReportReadings()->setChecked(true);
        report->click();
        // The unit switch is disabled while a report is being written, and enabled again once
        // ReportsWriting drops to 0.
        EXPECT_FALSE(w.Control(IDC_UNIT_F)->isEnabled());  // the unit stays while it is written
        // RunUntil keeps the event loop going so the background write can finish and report back.
        ASSERT_TRUE(RunUntil([&w] { return w.ReportsWriting() == 0; }));
        EXPECT_TRUE(w.Control(IDC_UNIT_F)->isEnabled());
        if (!c.written) {
            const QString name = QFileInfo(c.path).fileName();
            // A failure's status starts with text 38, the file name and a colon.
            EXPECT_TRUE(w.StatusText().startsWith(LoadText(38) + name + QStringLiteral(": ")))
                << w.StatusText().toStdString();
            if (name == QLatin1String("trip.mvrd")) {
                EXPECT_TRUE(w.StatusText().endsWith(LoadOwnText(OwnText::kFileIsOpenedRecording)));
                EXPECT_EQ(ReadFile(c.path), opened);
            } else {
                EXPECT_FALSE(QFile::exists(c.path));
            }
            continue;
        }
        // Success shows text 37 followed by the file name.
        EXPECT_EQ(w.StatusText(), LoadText(37) + QStringLiteral("trip.pdf"));
        QFile pdf(c.path);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        // The file must begin with the PDF signature.
        EXPECT_EQ(pdf.read(4), QByteArray("%PDF"));
        QProcess text;
        // Runs the pdftotext tool, which must be on the path, to check that the report holds a
        // verdict word.
        text.start(QStringLiteral("pdftotext"), {c.path, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString words = QString::fromUtf8(text.readAllStandardOutput());
        EXPECT_TRUE(words.contains(QStringLiteral("PASS")) ||
                    words.contains(QStringLiteral("ALARM")));
    }
}

}  // namespace
