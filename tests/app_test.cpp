#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <functional>

#include "app/main_window.h"
#include "app/status_line.h"
#include "archive/archive_store.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/off_thread.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "recording/zone_texts.h"
#include "session/kept_downloads.h"
#include "session/logger_wiring.h"
#include "session/user_settings.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "views/analysis_page.h"
#include "views/chart_page.h"
#include "views/dialog_layout.h"
#include "views/summary_page.h"
#include "views/zone_editor.h"
#include "widget_app.h"

namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() { App(); }
    QTemporaryDir dir;
    std::unique_ptr<CRecording> r = NewRecording();

    std::unique_ptr<CMolvaneVelquistDlg> Window(const QString& commandLine = QString(),
                                                QSize screen = QSize(1920, 1080)) {
        return std::make_unique<CMolvaneVelquistDlg>(*r, commandLine, screen);
    }
    static bool RunUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(30000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    static QString Text(QWidget* w) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return QString();
    }
};

TEST_F(MainWindowTest, CaptionsByLanguage) {
    const struct {
        quint16 language;
        const char16_t* download;
        const char16_t* calibrate;
        const char16_t* firstTab;
    } cases[] = {{kLanguageEnglish, u"Download", u"Calibration Time", u"Summary"},
                 {kLanguageChinese, u"读取数据", u"校准时间", u"概述"}};
    for (const auto& c : cases) {
        LanguageScope language(c.language);
        auto w = Window();
        EXPECT_EQ(Text(w->Control(IDC_DOWNLOAD)), QString::fromUtf16(c.download));
        EXPECT_EQ(Text(w->Control(IDC_CALIBRATE)), QString::fromUtf16(c.calibrate));
        EXPECT_EQ(Text(w->Control(IDC_UNIT_C)), QStringLiteral(u"\u00B0C"));
        EXPECT_EQ(Text(w->Control(IDC_UNIT_F)), QStringLiteral(u"\u00B0F"));
        EXPECT_EQ(static_cast<QTabWidget*>(w->Control(IDC_PAGES))->tabText(0),
                  QString::fromUtf16(c.firstTab));
        EXPECT_EQ(w->StatusText(), LoadText(0));
        // The unit the pages show is checked from the start; Save and Print wait for readings.
        EXPECT_EQ(static_cast<QAbstractButton*>(w->Control(IDC_UNIT_C))->isChecked(),
                  g_tempUnit == g_unitC);
        EXPECT_EQ(static_cast<QAbstractButton*>(w->Control(IDC_UNIT_F))->isChecked(),
                  g_tempUnit == g_unitF);
        EXPECT_FALSE(w->Control(IDC_SAVE)->isEnabled());
        EXPECT_FALSE(w->Control(IDC_PRINT)->isEnabled());
        EXPECT_FALSE(w->Control(IDC_START_SETTING)->isEnabled());
        EXPECT_FALSE(w->Control(IDC_CALIBRATE)->isEnabled());
        EXPECT_TRUE(w->Control(IDC_LOGGER_CLOCK)->isHidden());
    }
}

TEST_F(MainWindowTest, LayoutFillsNinetyPercentOfTheScreen) {
    LanguageScope en(kLanguageEnglish);
    const DialogBaseUnits units = BaseUnitsOf(DialogFont());
    const QSize window = DialogUnitsToPixels(QRect(0, 0, 606, 369), units).size();
    for (const QSize screen : {QSize(1920, 1080), QSize(1280, 1024)}) {
        auto w = Window(QString(), screen);
        const float scale = ScaleToFill(screen, window);
        EXPECT_FLOAT_EQ(w->Scale(), scale);
        EXPECT_LE(w->width(), int(screen.width() * 0.9));
        EXPECT_LE(w->height(), int(screen.height() * 0.9));
        EXPECT_TRUE(w->width() == int(screen.width() * 0.9) ||
                    w->height() >= int(screen.height() * 0.9) - 1);
        for (const auto& [id, dlu] : {std::pair{int(IDC_DOWNLOAD), QRect(25, 63, 50, 14)},
                                      {int(IDC_EXIT), QRect(525, 63, 59, 18)},
                                      {int(IDC_STATUS), QRect(0, 353, 381, 16)},
                                      {int(IDC_CHART_FRAME), QRect(225, 118, 380, 228)}}) {
            EXPECT_EQ(w->Control(id)->geometry(),
                      ScaleAboutCentre(DialogUnitsToPixels(dlu, units), scale))
                << id << " at " << screen.width();
        }
    }
}

TEST_F(MainWindowTest, UnitSwitch) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/true);
    auto w = Window();
    FillKind1(*r);
    w->RefreshPages();
    EXPECT_EQ(r->m_tempMaxText, QStringLiteral(u"41.45\u00B0F"));
    w->OnUnit(false);
    EXPECT_EQ(g_tempUnit, g_unitC);
    EXPECT_EQ(r->m_tempMaxText, QStringLiteral(u"5.25\u00B0C"));
    // Choosing the unit already shown changes nothing at all.
    r->m_tempMaxText = QStringLiteral("marker");
    w->OnUnit(false);
    EXPECT_EQ(r->m_tempMaxText, QStringLiteral("marker"));
}

TEST_F(MainWindowTest, ExitAsksFirst) {
    LanguageScope en(kLanguageEnglish);
    auto w = Window();
    QString asked;
    bool answer = false;
    w->m_askYesNo = [&](const QString& q) {
        asked = q;
        return answer;
    };
    w->show();
    w->OnExit();
    EXPECT_EQ(asked, QStringLiteral("Sure to exit?"));
    EXPECT_TRUE(w->isVisible());
    w->close();  // the close box asks the same question
    EXPECT_TRUE(w->isVisible());
    answer = true;
    w->close();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(MainWindowTest, ExitMentionsADownloadOnlyWhenItWasNotKept) {
    LanguageScope en(kLanguageEnglish);
    auto w = Window();
    QString asked;
    w->m_askYesNo = [&](const QString& q) {
        asked = q;
        return false;
    };
    FillKind1(*r);
    const QString base = KeptDownloadsFolder() + QStringLiteral("/U2500012345_20200305-0830");
    QDir(KeptDownloadsFolder()).removeRecursively();

    w->SetStatusText(LoadText(28));
    w->DownloadEnded(false);
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral(".mvrd")));
    w->OnExit();
    EXPECT_EQ(asked, QStringLiteral("Sure to exit?"));

    // Keeping turned off in the window: Exit mentions the download until it is saved. The
    // copy that waited for the archive goes once it is archived.
    SetKeepDownloadsSetting(false);
    w->SetStatusText(LoadText(28));
    w->DownloadEnded(true);
    SetKeepDownloadsSetting(true);
    ASSERT_TRUE(RunUntil([&] { return w->StatusText() != LoadText(28); }));
    EXPECT_EQ(w->StatusText(), LoadText(28) + QStringLiteral(" (archived)"));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("_partial.mvrd")));
    w->OnExit();
    EXPECT_EQ(asked, QStringLiteral("The downloaded recording has not been saved.\nSure to exit?"));
    w->m_chooseSaveFile = [&](const QString&) {
        return CMolvaneVelquistDlg::SaveChoice{dir.filePath(QStringLiteral("trip.mvrd")), 1};
    };
    w->OnSave();
    w->OnExit();
    EXPECT_EQ(asked, QStringLiteral("Sure to exit?"));

    // A copy that cannot be written is said, and Exit still mentions the download.
    OffThreads::Instance().JoinAll();  // no archive reads the data folder now
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    WriteFile(dir, QStringLiteral("blocked"), "x");
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("blocked")).toLocal8Bit());
    w->SetStatusText(LoadText(28));
    w->DownloadEnded(false);
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    EXPECT_TRUE(w->StatusText().startsWith(LoadText(28) + QStringLiteral(" No copy could be kept")))
        << w->StatusText().toStdString();
    w->OnExit();
    EXPECT_TRUE(asked.startsWith(QStringLiteral("The downloaded recording has not been saved.")));
}

TEST_F(MainWindowTest, OpenAndSaveCommands) {
    LanguageScope en(kLanguageEnglish);
    auto source = NewRecording();
    FillKind1(*source);
    const QString path = SaveRecording(*source, dir, QStringLiteral("trip one.mvrd"));

    // A quoted command-line path with a blank in the name.
    auto w = Window(QLatin1Char('"') + path + QLatin1Char('"'));
    EXPECT_EQ(w->StatusText(), QStringLiteral(" This file has opened: trip one.mvrd"));
    EXPECT_EQ(r->m_id, QStringLiteral("U2500012345"));

    // Save under "data" with the recording filter writes data.mvrd.
    w->m_chooseSaveFile = [&](const QString& defaultName) {
        EXPECT_EQ(defaultName, QStringLiteral("U2500012345"));
        return CMolvaneVelquistDlg::SaveChoice{dir.filePath(QStringLiteral("data")), 1};
    };
    w->OnSave();
    EXPECT_EQ(w->StatusText(), QStringLiteral(" This file has saved: data.mvrd"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("data.mvrd"))));

    // A name longer than the line: shortened in the middle, so its end shows; all of it in the
    // tooltip.
    const QString longName = QString(120, QLatin1Char('n')) + QStringLiteral("-end");
    w->m_chooseSaveFile = [&](const QString&) {
        return CMolvaneVelquistDlg::SaveChoice{dir.filePath(longName), 1};
    };
    w->OnSave();
    const auto* line = static_cast<QLabel*>(w->Control(IDC_STATUS));
    EXPECT_TRUE(line->text().endsWith(QStringLiteral("-end.mvrd"))) << line->text().toStdString();
    EXPECT_TRUE(line->text().contains(QChar(0x2026)));
    EXPECT_EQ(line->toolTip(), w->StatusText());

    // A rejected file: the failure is shown and the recording on screen stays as it was, still
    // in the list and still saveable.
    const QString bad = WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(200, 'x'));
    w->m_chooseOpenFile = [&] { return bad; };
    w->OnOpen();
    EXPECT_EQ(w->StatusText(), QStringLiteral(" Failure to open this file : bad.mvrd: not a "
                                              "recording (bad header)"));
    EXPECT_EQ(r->m_id, QStringLiteral("U2500012345"));
    EXPECT_EQ(r->m_shownCount, 3);
    w->m_chooseSaveFile = [&](const QString&) {
        return CMolvaneVelquistDlg::SaveChoice{dir.filePath(QStringLiteral("kept")), 1};
    };
    w->OnSave();
    EXPECT_EQ(w->StatusText(), QStringLiteral(" This file has saved: kept.mvrd"));
    w->SetStatusText(QStringLiteral("kept"));
    w->m_chooseSaveFile = [](const QString&) { return CMolvaneVelquistDlg::SaveChoice{}; };
    w->OnSave();  // cancelled
    w->m_chooseOpenFile = [] { return QString(); };
    w->OnOpen();  // cancelled
    EXPECT_EQ(w->StatusText(), QStringLiteral("kept"));
    // A file typed by name that is no recording, or is not there, is refused with the reason;
    // what is on screen stays.
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {
        {"other.txt", ": not a recording (bad header)"},
        {"book.xls", ": not a recording (bad header)"},
        {"missing.mvrd", ": No such file or directory"},
    };
    for (const auto& [name, reason] : refused) {
        if (QLatin1String(name) != QLatin1String("missing.mvrd")) {
            QFile file(dir.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("not a recording");
        }
        w->m_chooseOpenFile = [&] { return dir.filePath(QLatin1String(name)); };
        w->OnOpen();
        EXPECT_EQ(w->StatusText(), LoadText(40) + QLatin1String(name) + QLatin1String(reason));
        EXPECT_TRUE(w->Control(IDC_SAVE)->isEnabled()) << name;
    }

    // A missing recording named on the command line is said; another extension is ignored.
    auto missing = Window(dir.filePath(QStringLiteral("missing.mvrd")));
    EXPECT_EQ(missing->StatusText(),
              LoadText(40) + QStringLiteral("missing.mvrd: No such file or directory"));
    auto other = Window(path + QStringLiteral(".txt"));
    EXPECT_EQ(other->StatusText(), QStringLiteral(" Ready..."));
}

// The banner's second line is drawn in amber; a pixel this close to that colour is its ink
// (the faint curves behind it are blended far too dark to pass).
bool IsSubtitleInk(QRgb c) {
    return qRed(c) >= 200 && qGreen(c) >= 150 && qGreen(c) <= 225 && qBlue(c) <= 90;
}

// The rows of an image that hold pixels of the given ink: first and last, or -1 when none does.
std::pair<int, int> InkRows(const QImage& image, bool (*isInk)(QRgb)) {
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isInk(row[x])) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(MainWindowTest, BannerShowsItsSecondLineWholeAtEveryScale) {
    // The banner control's height follows the screen and the dialog font; the second line must
    // end clear of its bottom edge, where a picture drawn for another height would cut it.
    for (const quint16 language : {kLanguageEnglish, kLanguageChinese}) {
        LanguageScope scope(language);
        for (const QSize screen : {QSize(1024, 768), QSize(1366, 768), QSize(1600, 900),
                                   QSize(1920, 1080), QSize(2560, 1440)}) {
            auto w = Window(QString(), screen);
            QWidget* banner = w->Control(IDC_BANNER);
            const QImage shot = banner->grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shot.size(), banner->size());
            const auto [top, bottom] = InkRows(shot, IsSubtitleInk);
            EXPECT_GE(top, 0) << "no second line at " << screen.width() << " in " << language;
            EXPECT_LT(bottom, shot.height() - shot.height() / 20)
                << "second line cut at " << screen.width() << "x" << screen.height() << " in "
                << language << ": ink down to row " << bottom << " of " << shot.height();
            // The line keeps its proportion to the banner, so it is readable at every scale.
            EXPECT_GE(bottom - top, shot.height() / 10) << screen.width() << " in " << language;
        }
    }
}

// The room a control leaves for its text, as its style lays it out: inside the frame, the
// margins and, for radio buttons and check boxes, beside the indicator.
QRect TextRoom(QWidget* w) {
    QStyle* style = w->style();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        if (auto* push = qobject_cast<QPushButton*>(w); push && push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        const QStyle::SubElement element =
            qobject_cast<QRadioButton*>(w) ? QStyle::SE_RadioButtonContents
            : qobject_cast<QCheckBox*>(w)  ? QStyle::SE_CheckBoxContents
                                           : QStyle::SE_PushButtonContents;
        return style->subElementRect(element, &option, w);
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        // A line edit keeps two pixels on either side of its text.
        return style->subElementRect(QStyle::SE_LineEditContents, &option, edit)
            .adjusted(2, 0, -2, 0);
    }
    auto* label = qobject_cast<QLabel*>(w);
    if (!label) return QRect();
    // A framed label indents its text by half an 'x' unless told otherwise.
    const int indent = label->indent() >= 0 ? label->indent()
                       : label->frameWidth() > 0
                           ? label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                           : 0;
    return label->contentsRect().adjusted(label->margin() + indent, label->margin(),
                                          -label->margin(), -label->margin());
}

void SetText(QWidget* w, const QString& text) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(text);
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
}

// The size of a text wrapped at word boundaries, or anywhere in a word too long for a line.
QSize WrappedSize(const QFont& font, const QString& text, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0, widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return QSize(qCeil(widest), qCeil(height));
}

// Whether the control shows the whole text in its own font: no part cut at its edges, and all
// lines inside it where it wraps.
::testing::AssertionResult ShowsWhole(QWidget* w, const QString& text) {
    SetText(w, text);
    const QRect room = TextRoom(w);
    const QFontMetrics metrics(w->font());
    const auto* label = qobject_cast<QLabel*>(w);
    const QSize needed = label && label->wordWrap()
                             ? WrappedSize(w->font(), text, room.width())
                             : QSize(metrics.horizontalAdvance(text), metrics.height());
    // A label that wraps is also drawn: no ink of its text colour on its last column or row,
    // where a line that does not wrap as measured would run out.
    bool inkAtEdge = false;
    if (label && label->wordWrap()) {
        const QImage shot = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor ink = w->palette().color(w->foregroundRole());
        auto isInk = [&](int x, int y) {
            const QColor c = shot.pixelColor(x, y);
            return std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                       std::abs(c.blue() - ink.blue()) <
                   120;
        };
        for (int y = 0; y < shot.height(); ++y) inkAtEdge |= isInk(shot.width() - 1, y);
        for (int x = 0; x < shot.width(); ++x) inkAtEdge |= isInk(x, shot.height() - 1);
    }
    if (needed.width() <= room.width() && needed.height() <= room.height() && !inkAtEdge)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << w->objectName().toStdString() << " \"" << text.toStdString() << "\" needs "
           << needed.width() << "x" << needed.height() << " px, has " << room.width() << "x"
           << room.height() << " (font " << w->font().pixelSize() << " px)"
           << (inkAtEdge ? ", drawn up to its edge" : "");
}

TEST_F(MainWindowTest, EveryLabelAndButtonShowsItsLongestTextWhole) {
    for (const quint16 language : {kLanguageEnglish, kLanguageChinese}) {
        LanguageScope scope(language, /*fahrenheit=*/true);
        for (const QSize screen : {QSize(1366, 768), QSize(1600, 900), QSize(1920, 1080)}) {
            SCOPED_TRACE(testing::Message()
                         << screen.width() << "x" << screen.height() << " in "
                         << (language == kLanguageChinese ? "Chinese" : "English"));
            auto w = Window(QString(), screen);
            std::vector<std::pair<QWidget*, QStringList>> cases;
            for (int id : {IDC_DOWNLOAD, IDC_SAVE, IDC_OPEN, IDC_PRINT, IDC_CALIBRATE,
                           IDC_START_SETTING, IDC_EXIT, IDC_UNIT_C, IDC_UNIT_F})
                cases.push_back({w->Control(id), {Text(w->Control(id))}});
            // The clock as the serial session shows it, less the blanks that follow it.
            cases.push_back(
                {w->Control(IDC_LOGGER_CLOCK), {QStringLiteral("2025-12-31 23:59:59")}});
            cases.push_back(
                {w->Control(IDC_LOGGER_STATE), {LoadText(76), LoadText(77), LoadText(78)}});
            // Status texts; file names as the program proposes them, after the logger.
            const QString file = QStringLiteral("UTH00012345.mvrd");
            QStringList status;
            for (unsigned text : {0u, 3u, 4u, 25u, 26u, 27u, 28u, 131u, 132u, 141u, 142u})
                status << LoadText(text);
            for (unsigned text : {37u, 38u, 39u, 40u}) status << LoadText(text) + file;
            cases.push_back({w->Control(IDC_STATUS), status});

            CSummFormView* summary = w->SummaryPage();
            for (int id : {1038, 1039, 1040, 1041, 1042, 1112, 1058, 1059, 1060, 1061, 1062, 1063,
                           1064, 1065, 1066, 1067})
                cases.push_back({summary->Control(id), {summary->Control(id)->text()}});
            const QString time = QStringLiteral("2025-12-31 23:59");
            cases.push_back({summary->Control(1043), {QStringLiteral("UTH00012345")}});
            cases.push_back({summary->Control(1069), {time}});
            cases.push_back({summary->Control(1070), {time}});
            cases.push_back({summary->Control(1071), {QStringLiteral("23:59:59")}});
            cases.push_back({summary->Control(1047), {QStringLiteral("60000")}});
            // The logger holds 64 bytes of description: 64 letters or 32 Chinese characters.
            cases.push_back(
                {summary->Control(1113),
                 {QStringLiteral("Cold room 3, north wall, shelf B: vaccines, lot 2025-117 (QA)"),
                  QStringLiteral(
                      "WAREHOUSE 7 WEST WING, MEDICAL FREEZER B, SHELF 4 - LOT 2025/117"),
                  // One word with no place to break it.
                  QStringLiteral("COLDROOM3NORTHWALLSHELFBVACCINESLOT2025117QARELEASED"),
                  u"冷库三号北墙货架乙：疫苗批次二零二五一一七质检合格待发运冷链记录"_qs}});
            for (int id : {1072, 1049, 1073, 1074, 1075})
                cases.push_back(
                    {summary->Control(id),
                     {QStringLiteral("-100.00") + g_unitF, QStringLiteral("257.00") + g_unitF}});
            for (int id : {1076, 1077, 1078, 1079, 1080})
                cases.push_back({summary->Control(id), {QStringLiteral("100.00") + g_unitRH}});

            CDataModelView* chart = w->ChartPage();
            for (int id : {1030, 1031})
                cases.push_back({chart->Control(id), {time + QStringLiteral("   -999.99")}});
            cases.push_back({chart->Control(1036), {g_unitC, g_unitF}});
            cases.push_back({chart->Control(1037), {g_unitRH}});
            cases.push_back({chart->Control(1035), {LoadText(41)}});

            for (const auto& [control, texts] : cases) {
                ASSERT_NE(control, nullptr);
                for (const QString& text : texts) EXPECT_TRUE(ShowsWhole(control, text));
            }
        }
    }
}

// The Analysis page lays its controls out itself: shown, with own zones open, each shows its
// longest text whole, the zone box its longest choice, the error the longest reason.
TEST_F(MainWindowTest, AnalysisControlsShowTheirLongestTextsWhole) {
    for (const quint16 language : {kLanguageEnglish, kLanguageChinese}) {
        LanguageScope scope(language);
        for (const QSize screen : {QSize(1366, 768), QSize(1600, 1000), QSize(1920, 1080)}) {
            SCOPED_TRACE(testing::Message()
                         << screen.width() << " in "
                         << (language == kLanguageChinese ? "Chinese" : "English"));
            auto w = Window(QString(), screen);
            CAnalysisFormView* page = w->AnalysisPage();
            CZoneEditor* zones = page->ZoneEditor();
            static_cast<QTabWidget*>(w->Control(IDC_PAGES))->setCurrentIndex(2);
            page->LowerTabs()->setCurrentIndex(1);
            zones->ChoiceBox()->setCurrentIndex(2);
            zones->ChoiceBox()->activated(2);
            SampleSpec spec;
            GenerateSampleRecording(*r, spec);
            w->RefreshPages();
            // The longest reason, wrapped as the page lays it out.
            zones->Editor()->setPlainText(QStringLiteral("temperature"));
            w->show();
            QCoreApplication::processEvents();
            // Nothing is squeezed below its size: the figures keep every row in sight, with
            // the zones or the pictures below them.
            EXPECT_EQ(page->Table()->verticalScrollBar()->maximum(), 0);
            page->LowerTabs()->setCurrentIndex(0);
            QCoreApplication::processEvents();

            EXPECT_EQ(page->Table()->verticalScrollBar()->maximum(), 0);
            page->LowerTabs()->setCurrentIndex(1);
            QCoreApplication::processEvents();
            EXPECT_GE(zones->ChoiceBox()->width(), zones->ChoiceBox()->sizeHint().width());
            const QString longestReason = ZoneFileErrorText({1, ZoneLineProblem::kFieldCount});
            ASSERT_EQ(zones->ErrorLabel()->text(), longestReason);
            const std::pair<QWidget*, QString> cases[] = {
                {page->ReportButton(), page->ReportButton()->text()},
                {page->ReportReadings(), page->ReportReadings()->text()},
                {zones->Caption(), zones->Caption()->text()},
                {zones->ApplyButton(), zones->ApplyButton()->text()},
                {zones->ErrorLabel(), longestReason},
            };
            for (const auto& [control, text] : cases) EXPECT_TRUE(ShowsWhole(control, text));
            w->hide();
        }
    }
    SetZoneChoiceSetting(ZoneChoice());  // own zones were applied above
}

TEST_F(MainWindowTest, ChartFillsItsFrameUpToTheSlider) {
    // The plot ends where the slider ends and inside the frame, a little short of its right
    // edge, in either language and at any screen.
    for (const quint16 language : {kLanguageEnglish, kLanguageChinese}) {
        LanguageScope scope(language);
        for (const QSize screen : {QSize(1366, 768), QSize(1600, 900), QSize(1920, 1080)}) {
            SCOPED_TRACE(testing::Message() << screen.width() << " in " << language);
            auto w = Window(QString(), screen);
            const QWidget* frame = w->Control(IDC_CHART_FRAME);
            const CDataModelView* chart = w->ChartPage();
            const int plotRight = chart->Surface().width() - 1;
            EXPECT_NEAR(plotRight, chart->Control(1032)->geometry().right(), 3.0 * w->Scale());
            EXPECT_LT(plotRight, frame->width());
            EXPECT_GT(plotRight, frame->width() * 93 / 100);
            EXPECT_LT(int(chart->Model().Geometry().top) + chart->Surface().height(),
                      frame->height());
        }
    }
}

TEST_F(MainWindowTest, StatusLineShowsALongFileNameInItsTooltip) {
    LanguageScope en(kLanguageEnglish);
    auto w = Window(QString(), QSize(1366, 768));
    QWidget* status = w->Control(IDC_STATUS);
    const QString shortName = LoadText(39) + QStringLiteral("UTH00012345.mvrd");
    const QString longName =
        LoadText(39) + QString(120, QLatin1Char('n')) + QStringLiteral(".mvrd");
    w->SetStatusText(longName);
    EXPECT_EQ(w->StatusText(), longName);
    EXPECT_EQ(status->toolTip(), longName);
    w->SetStatusText(shortName);
    EXPECT_TRUE(status->toolTip().isEmpty());
}

// A download cut short and kept: the status line shows the kept file's name whole, in either
// language, at any screen, with other loggers attached too; the whole text is in its tooltip.
TEST_F(MainWindowTest, StatusLineKeepsTheKeptFilesNameReadable) {
    for (const quint16 language : {kLanguageEnglish, kLanguageChinese}) {
        LanguageScope scope(language);
        for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080)}) {
            for (const int others : {0, 2}) {
                SCOPED_TRACE(testing::Message() << language << " at " << screen.width() << ", "
                                                << others << " others");
                auto w = Window(QString(), screen);
                FillKind1(*r);
                QDir(KeptDownloadsFolder()).removeRecursively();
                SessionEvent attached;
                attached.type = SessionEventType::kOthersChanged;
                attached.others = others;
                w->OnSessionEvent(attached);
                w->SetStatusText(LoadOwnText(OwnText::kDownloadIncomplete).arg(512).arg(6000));
                w->DownloadEnded(true);

                const QString name = RecordingBaseName(*r) + QStringLiteral("_partial.mvrd");
                ASSERT_TRUE(QFileInfo::exists(KeptDownloadsFolder() + u'/' + name));
                auto* status = static_cast<QLabel*>(w->Control(IDC_STATUS));
                const QString shown = status->text();
                const QFontMetrics metrics = status->fontMetrics();
                const int room = status->contentsRect().width() -
                                 metrics.horizontalAdvance(QLatin1Char('x')) / 2;
                EXPECT_LE(metrics.horizontalAdvance(shown), room) << shown.toStdString();
                EXPECT_TRUE(shown.contains(name)) << shown.toStdString();
                EXPECT_TRUE(
                    status->toolTip().contains(DisplayPath(KeptDownloadsFolder() + u'/' + name)));
                EXPECT_TRUE(status->toolTip().startsWith(
                    LoadOwnText(OwnText::kDownloadIncomplete).arg(512).arg(6000)));
            }
        }
    }
}

// What gives way, in turn, when a status naming a file is too long for its line: the folder
// (shortened in the middle), then the text before it (cut at its end), then what follows it;
// the name stays. Only a line too short for it shortens the whole text.
TEST(StatusLine, FolderThenLeadGiveWayToTheName) {
    App();
    const QFontMetrics m(DialogFont());
    const StatusParts parts =
        StatusNamingFile(QStringLiteral(" Download incomplete: 5 of 9 readings."),
                         QStringLiteral(" Kept as %1 here"),
                         QStringLiteral("/home/user/.local/share/molvane-velquist/downloads/"
                                        "UTH00012345_20261207-1247_partial.mvrd"));
    ASSERT_EQ(parts.name, QStringLiteral("UTH00012345_20261207-1247_partial.mvrd"));
    ASSERT_EQ(parts.trail, QStringLiteral(" here"));
    const QString ellipsis(QChar(0x2026));
    const int whole = m.horizontalAdvance(parts.Whole());
    const int named = m.horizontalAdvance(parts.link + parts.name + parts.trail);
    const int lead = m.horizontalAdvance(parts.lead);
    const struct {
        const char* what;
        int width;
        QString starts, ends;
    } cases[] = {
        {"all of it", whole, parts.Whole(), parts.Whole()},
        {"the folder shortened", lead + named + m.horizontalAdvance(QStringLiteral("/home/u…ds/")),
         parts.lead + parts.link + QStringLiteral("/ho"),
         QStringLiteral("/") + parts.name + parts.trail},
        {"the lead cut", named + m.horizontalAdvance(QStringLiteral(" Download inc…/")),
         QStringLiteral(" Download"),
         ellipsis + parts.link + ellipsis + u'/' + parts.name + parts.trail},
        {"the trail cut",
         m.horizontalAdvance(ellipsis + parts.link + ellipsis + u'/' + parts.name +
                             QStringLiteral(" h…")),
         ellipsis + parts.link + ellipsis + u'/' + parts.name + QStringLiteral(" h"), ellipsis},
        {"not even the name", named / 2, QStringLiteral(" Down"), QStringLiteral(" here")},
    };
    for (const auto& c : cases) {
        const QString shown = FittedStatus(parts, m, c.width);
        EXPECT_LE(m.horizontalAdvance(shown), c.width) << c.what;
        EXPECT_TRUE(shown.startsWith(c.starts)) << c.what << ": " << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.ends)) << c.what << ": " << shown.toStdString();
    }
    // A status naming no file is cut at its end.
    const StatusParts plain{QStringLiteral(" Instrument is disconnecting."), {}, {}, {}, {}};
    const QString cut = FittedStatus(plain, m, m.horizontalAdvance(QStringLiteral(" Instrument…")));
    EXPECT_TRUE(cut.startsWith(QStringLiteral(" Instrument"))) << cut.toStdString();
    EXPECT_TRUE(cut.endsWith(ellipsis)) << cut.toStdString();
}

TEST_F(MainWindowTest, PrintIsOnAndFollowsTheSession) {
    // Print opens the print preview: on from the start like Save, and turned off and on again
    // by the session around a download.
    LanguageScope en(kLanguageEnglish);
    auto source = NewRecording();
    FillKind1(*source);
    const QString path = SaveRecording(*source, dir, QStringLiteral("trip.mvrd"));
    auto w = Window(path);
    ASSERT_EQ(r->m_id, QStringLiteral("U2500012345"));
    EXPECT_TRUE(w->Control(IDC_PRINT)->isEnabled());

    w->EnableControl(IDC_PRINT, false);
    EXPECT_FALSE(w->Control(IDC_PRINT)->isEnabled());
    w->EnableControl(IDC_PRINT, true);
    EXPECT_TRUE(w->Control(IDC_PRINT)->isEnabled());
}

TEST_F(MainWindowTest, OpenAndSaveWaitWhileADownloadFillsTheRecording) {
    LanguageScope en(kLanguageEnglish);
    QTemporaryDir sim;
    auto usb = MakeSimCh375Driver(sim.path().toLocal8Bit().constData());
    auto bridge = MakeSimCh341PtDriver(sim.path());
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = 320;
    spec.start = {2026, 3, 1, 8, 0, 0};
    SimUsbServer logger(std::shared_ptr<SimLogger>(SimLogger::Generate(spec)));
    ASSERT_TRUE(logger.Start(sim.path(), 0));
    auto file = NewRecording();
    FillKind1(*file);
    const QString other = SaveRecording(*file, dir, QStringLiteral("other.mvrd"));

    auto w = Window();
    CLoggerWiring session(*r, *w, *usb, *bridge);
    w->AttachSession(&session);
    session.Controller().StartupScan();
    auto runUntil = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(30000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    ASSERT_TRUE(runUntil([&] { return r->m_kind == kKindTempHumi; }));
    QDir(KeptDownloadsFolder()).removeRecursively();
    static_cast<QAbstractButton*>(w->Control(IDC_DOWNLOAD))->click();
    ASSERT_TRUE(runUntil([&] { return r->m_shownCount >= 64; }));
    ASSERT_TRUE(session.Controller().Busy());
    EXPECT_FALSE(w->Control(IDC_OPEN)->isEnabled());
    EXPECT_FALSE(w->Control(IDC_SAVE)->isEnabled());

    // Reached another way, both refuse and say why; the recording being filled is untouched.
    int asked = 0;
    w->m_chooseOpenFile = [&] {
        ++asked;
        return other;
    };
    w->m_chooseSaveFile = [&](const QString&) {
        ++asked;
        return CMolvaneVelquistDlg::SaveChoice{dir.filePath(QStringLiteral("half")), 1};
    };
    w->OnOpen();
    EXPECT_EQ(w->StatusText(), QStringLiteral(" Please wait: a download is under way."));
    w->OnSave();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(r->m_id, QStringLiteral("UTH00012345"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("half.mvrd"))));

    // The download's own text, then where it was kept, then that it went into the archive.
    ASSERT_TRUE(runUntil([&] { return w->StatusText().endsWith(QStringLiteral(")")); }));
    const QString kept = KeptDownloadsFolder() + QStringLiteral("/") + RecordingBaseName(*r) +
                         QStringLiteral(".mvrd");
    EXPECT_EQ(w->StatusText(), QStringLiteral(" Data download is complete. Kept as ") +
                                   DisplayPath(kept) + QStringLiteral(" (archived)"));
    EXPECT_TRUE(QFileInfo::exists(kept));
    std::unique_ptr<ArchiveStore> store;
    ArchiveLocation location;
    ASSERT_TRUE(ParseArchiveUrl(ChosenArchiveUrl(std::nullopt), location));
    ASSERT_TRUE(OpenArchive(location, store));
    std::vector<ArchivedLogger> loggers;
    ASSERT_TRUE(store->Loggers(loggers));
    const auto archived = std::find_if(loggers.begin(), loggers.end(), [](const auto& l) {
        return l.identity == QStringLiteral("UTH00012345");
    });
    ASSERT_NE(archived, loggers.end());
    EXPECT_EQ(archived->readings, 320);
    EXPECT_TRUE(w->Control(IDC_OPEN)->isEnabled());
    EXPECT_TRUE(w->Control(IDC_SAVE)->isEnabled());
    EXPECT_EQ(r->m_shownCount, 320);
    w->AttachSession(nullptr);
}

}  // namespace
