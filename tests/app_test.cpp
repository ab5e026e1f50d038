#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "platform/system_language.h"
#include "recording/units.h"
#include "test_support.h"
#include "texts/texts.h"
#include "views/dialog_layout.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

class MainWindowTest : public ::testing::Test {
  protected:
    MainWindowTest() { App(); }
    QTemporaryDir dir;
    std::unique_ptr<CRecording> r = NewRecording();

    std::unique_ptr<CMolvaneVelquistDlg> Window(const QString& commandLine = QString(),
                                                QSize screen = QSize(1920, 1080)) {
        return std::make_unique<CMolvaneVelquistDlg>(*r, commandLine, screen);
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
        EXPECT_FALSE(static_cast<QAbstractButton*>(w->Control(IDC_UNIT_C))->isChecked());
        EXPECT_FALSE(static_cast<QAbstractButton*>(w->Control(IDC_UNIT_F))->isChecked());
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
        return dir.filePath(QStringLiteral("data"));
    };
    w->OnSave();
    EXPECT_EQ(w->StatusText(), QStringLiteral(" This file has saved: data.mvrd"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("data.mvrd"))));

    // A rejected file: the recording is emptied and the failure shown.
    const QString bad = WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(200, 'x'));
    w->m_chooseOpenFile = [&] { return bad; };
    w->OnOpen();
    EXPECT_EQ(w->StatusText(), QStringLiteral(" Failure to open this file : bad.mvrd"));
    EXPECT_EQ(r->m_kind, 0);
    w->SetStatusText(QStringLiteral("kept"));
    w->OnSave();  // nothing to save
    w->m_chooseOpenFile = [&] { return dir.filePath(QStringLiteral("other.txt")); };
    w->OnOpen();  // another extension is ignored
    w->m_chooseOpenFile = [] { return QString(); };
    w->OnOpen();  // cancelled
    EXPECT_EQ(w->StatusText(), QStringLiteral("kept"));

    // Missing files and other extensions on the command line do nothing.
    for (const QString& line :
         {dir.filePath(QStringLiteral("missing.mvrd")), path + QStringLiteral(".txt")}) {
        auto other = Window(line);
        EXPECT_EQ(other->StatusText(), QStringLiteral(" Ready...")) << line.toStdString();
    }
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

TEST_F(MainWindowTest, PrintStaysOffUntilThereIsAPrintPreview) {
    // Print would open the print preview, which this build does not have: like Start Setting
    // the button stays off, also when the session turns it on after a download or when a
    // logger is found.
    LanguageScope en(kLanguageEnglish);
    auto source = NewRecording();
    FillKind1(*source);
    const QString path = SaveRecording(*source, dir, QStringLiteral("trip.mvrd"));
    auto w = Window(path);
    ASSERT_EQ(r->m_id, QStringLiteral("U2500012345"));
    EXPECT_FALSE(w->Control(IDC_PRINT)->isEnabled());

    w->EnableControl(IDC_DOWNLOAD, true);
    w->EnableControl(IDC_PRINT, true);
    EXPECT_FALSE(w->Control(IDC_PRINT)->isEnabled());
    // The other buttons still follow the session.
    EXPECT_TRUE(w->Control(IDC_DOWNLOAD)->isEnabled());
    w->EnableControl(IDC_DOWNLOAD, false);
    EXPECT_FALSE(w->Control(IDC_DOWNLOAD)->isEnabled());
}

}  // namespace
