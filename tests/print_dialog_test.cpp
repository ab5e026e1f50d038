// The print preview: its rules without widgets, the dialog over a generated recording (opening,
// pages edit, Curver/Text, wheel page turns, time labels, printing to a PDF file) and the main
// window's Print command.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "app/main_window.h"
#include "platform/system_language.h"
#include "print_dialog/print_dlg.h"
#include "recording/sample_recording.h"
#include "test_support.h"
#include "texts/texts.h"
#include "widget_app.h"

namespace {

// ReadPagesEdit turns the edit's text into a page count from 1 to 99 and the text to show: empty
// or zero text shows "1", "150" clamps to 99, "7a" keeps its leading 7 and its text as typed,
// while a leading letter gives 1.
TEST(PrintDialogRules, PagesEdit) {
    const struct {
        const char* typed;
        int pages;
        const char* shown;
    } cases[] = {
        {"1", 1, "1"}, {"15", 15, "15"},  {"99", 99, "99"}, {"0", 1, "1"},  {"00", 1, "1"},
        {"", 1, "1"},  {"150", 99, "99"}, {"7a", 7, "7a"},  {"a7", 1, "1"},
    };
    for (const auto& c : cases) {
        const PagesEditValue v = ReadPagesEdit(QString::fromLatin1(c.typed));
        EXPECT_EQ(v.pages, c.pages) << c.typed;
        EXPECT_EQ(v.shown, QString::fromLatin1(c.shown)) << c.typed;
    }
    // An empty edit never enables Preview, "0" does, and a false second argument keeps it off
    // whatever the text.
    EXPECT_FALSE(PagesEditEnablesPreview(QString(), true));
    EXPECT_TRUE(PagesEditEnablesPreview(QStringLiteral("0"), true));
    EXPECT_FALSE(PagesEditEnablesPreview(QStringLiteral("3"), false));
}

// First and Previous are on only after page 1, Next and Last only before the last page; a single
// page turns all four off.
TEST(PrintDialogRules, Navigation) {
    const struct {
        int current, total;
        bool back, forward;
    } cases[] = {
        {1, 1, false, false}, {1, 3, false, true}, {2, 3, true, true}, {3, 3, true, false}};
    for (const auto& c : cases) {
        const NavigationState n = Navigation(c.current, c.total);
        EXPECT_EQ(n.first, c.back) << c.current << "/" << c.total;
        EXPECT_EQ(n.previous, c.back) << c.current << "/" << c.total;
        EXPECT_EQ(n.next, c.forward) << c.current << "/" << c.total;
        EXPECT_EQ(n.last, c.forward) << c.current << "/" << c.total;
    }
    // Page turns stay within 1 to total: Previous on page 1 and Next on page 5 of 5 leave the page
    // where it is.
    const struct {
        int button, current, total, page;
    } turns[] = {{kPrnFirst, 3, 5, 1}, {kPrnPrevious, 3, 5, 2}, {kPrnPrevious, 1, 5, 1},
                 {kPrnNext, 3, 5, 4},  {kPrnNext, 5, 5, 5},     {kPrnLast, 2, 5, 5}};
    for (const auto& t : turns)
        EXPECT_EQ(PageAfterButton(t.button, t.current, t.total), t.page) << t.button;
}

// A delta of -120 is one notch down toward max. At the bottom the overscroll count climbs from 1
// to 4 while the position stays put, and only the fourth notch returns NextPage.
TEST(PrintDialogRules, WheelTurnsThePageOnTheFourthNotchBeyondAnEnd) {
    const int max = 500;
    // Down from the bottom: held there, then the fourth notch asks for the next page.
    int position = max, overscroll = 0;
    const WheelAction down[] = {WheelAction::Scroll, WheelAction::Nothing, WheelAction::Nothing,
                                WheelAction::NextPage};
    for (int i = 0; i < 4; ++i) {
        const WheelStep s = WheelNotch(position, max, overscroll, -120);
        EXPECT_EQ(s.position, max);
        EXPECT_EQ(s.overscroll, i + 1);
        EXPECT_EQ(s.action, down[i]) << i;
        position = s.position, overscroll = s.overscroll;
    }
    // A notch inside the page resets the count; up beyond the top counts the other way.
    WheelStep s = WheelNotch(100, max, 4, 120);
    EXPECT_EQ(s.position, 80);
    EXPECT_EQ(s.overscroll, 0);
    EXPECT_EQ(s.action, WheelAction::Scroll);
    // At the top the count runs negative; from -3 the next up notch asks for the previous page.
    s = WheelNotch(0, max, -3, 120);
    EXPECT_EQ(s.position, 0);
    EXPECT_EQ(s.action, WheelAction::PreviousPage);
    // Other deltas move nothing.
    s = WheelNotch(100, max, 0, 60);
    EXPECT_EQ(s.position, 100);
    EXPECT_EQ(s.action, WheelAction::Scroll);
}

// Text pages fit 197.3 by 284.3 into the area: min(200/197.3, 287/284.3) is min(1.0137, 1.0095),
// so about 1.0095. A curve page laid across fits its 284.3 side to the area's 287, and an upright
// area shrinks it below 0.71.
TEST(PrintDialogRules, PrintScaleFitsThePrintableArea) {
    // A 200 x 287 mm printable area: text pages slightly above 1, curve pages turned across.
    EXPECT_FLOAT_EQ(PrintScale(PageKind::Text, 200, 287),
                    float(std::min(200 / 197.3, 287 / 284.3)));
    EXPECT_GT(PrintScale(PageKind::Text, 200, 287), 1.0f);
    EXPECT_FLOAT_EQ(PrintScale(PageKind::Curve, 287, 200), float(287 / 284.3));
    EXPECT_LT(PrintScale(PageKind::Curve, 200, 287), 0.71f);
    // 600 pixels at 300 per inch are 2 inches, that is 50.8 mm.
    EXPECT_DOUBLE_EQ(PixelsToMm(600, 300), 50.8);
}

class PrintDialogTest : public ::testing::Test {
  protected:
    PrintDialogTest() { App(); }
    LanguageScope en{kLanguageEnglish};
    std::unique_ptr<CRecording> r = NewRecording();

    // Readings come every 10 minutes from a fixed start, so the counts passed in decide the page
    // counts below.
    void Generate(int count) {
        SampleSpec spec;
        spec.kind = kKindTempHumi;
        spec.count = count;
        spec.intervalMinutes = 10;
        spec.start = {2026, 3, 1, 8, 0, 0};
        GenerateSampleRecording(*r, spec);
    }
    // Controls read here are either labels or line edits; anything that is not a label is read as
    // a line edit.
    static QString Text(QWidget* w) {
        if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
        return static_cast<QLineEdit*>(w)->text();
    }
};

TEST_F(PrintDialogTest, OpensOnTheFirstCurvePage) {
    Generate(61);
    CMvrdPrintDlg d(*r);
    // 61 readings fit one curve page, so every navigation button and Preview start disabled, and
    // the scroll bar is hidden on curve pages.
    d.Initialise();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Print Preview"));
    EXPECT_TRUE(d.PreviewValid());
    EXPECT_EQ(d.Kind(), PageKind::Curve);
    EXPECT_EQ(d.Content().selection.count, 61);
    EXPECT_EQ(Text(d.Control(kPrnPageLabel)),
              QStringLiteral("1/1") + QString(11, QLatin1Char(' ')));
    for (const int id : {kPrnFirst, kPrnPrevious, kPrnNext, kPrnLast, kPrnPreview})
        EXPECT_FALSE(d.Control(id)->isEnabled()) << id;
    EXPECT_TRUE(d.Control(kPrnPrint)->isEnabled());
    EXPECT_TRUE(d.Control(kPrnScrollBar)->isHidden());
    EXPECT_EQ(static_cast<QAbstractButton*>(d.Control(kPrnPreview))->text(), LoadText(43));
    // A landscape page rendered at the screen's resolution: white paper with ink on it.
    const QImage& page = d.PageImage();
    // The page image is landscape and white at two corners, and a sweep along its middle row finds
    // at least one non-white pixel.
    ASSERT_GT(page.width(), page.height());
    EXPECT_EQ(page.pixel(2, 2), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(page.width() - 3, page.height() - 3), qRgb(255, 255, 255));
    int ink = 0;
    for (int x = 0; x < page.width(); x += 2)
        ink += page.pixel(x, page.height() / 2) != qRgb(255, 255, 255);
    EXPECT_GT(ink, 0);
    EXPECT_EQ(d.Control(kPrnArea)->grab().toImage().pixel(d.Control(kPrnArea)->width() / 2, 2),
              qRgb(255, 255, 255));
}

TEST_F(PrintDialogTest, PagesEditCurverAndText) {
    Generate(61);
    CMvrdPrintDlg d(*r);
    d.Initialise();
    // The edit holds two characters, so "150" is cut to "15" before ReadPagesEdit sees it, rather
    // than clamped to 99.
    auto* edit = static_cast<QLineEdit*>(d.Control(kPrnPages));
    // The edit takes two characters: 150 typed is 15.
    edit->setText(QStringLiteral("150"));
    EXPECT_EQ(edit->text(), QStringLiteral("15"));
    EXPECT_TRUE(d.Control(kPrnPreview)->isEnabled());
    // Preview applies the count and then disables itself; with 15 pages Next comes on while
    // Previous stays off.
    d.OnPreview();
    EXPECT_EQ(d.TotalPages(), 15);
    EXPECT_FALSE(d.Control(kPrnPreview)->isEnabled());
    EXPECT_TRUE(d.Control(kPrnNext)->isEnabled());
    EXPECT_FALSE(d.Control(kPrnPrevious)->isEnabled());
    d.OnPageButton(kPrnLast);
    EXPECT_EQ(d.CurrentPage(), 15);
    EXPECT_EQ(Text(d.Control(kPrnPageLabel)),
              QStringLiteral("15/15") + QString(15, QLatin1Char(' ')));
    // An empty edit leaves Preview off; "0" gives one page and the edit shows "1".
    edit->clear();
    EXPECT_FALSE(d.Control(kPrnPreview)->isEnabled());
    edit->setText(QStringLiteral("0"));
    d.OnPreview();
    EXPECT_EQ(d.TotalPages(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("1"));
    // Four curve pages are chosen here so that the return from Text can be checked against them.
    edit->setText(QStringLiteral("4"));
    d.OnPreview();

    // Text: 61 readings are the summary and two table pages, with the scroll bar.
    d.OnText();
    EXPECT_EQ(d.Kind(), PageKind::Text);
    EXPECT_EQ(d.TotalPages(), 3);
    EXPECT_EQ(Text(d.Control(kPrnPageLabel)),
              QStringLiteral("1/3") + QString(15, QLatin1Char(' ')));
    EXPECT_FALSE(d.Control(kPrnScrollBar)->isHidden());
    // The number of text pages follows the readings, so the pages edit is disabled, and the
    // portrait image is taller than it is wide.
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_LT(d.PageImage().width(), d.PageImage().height());
    // Back to Curver: the four curve pages again, the bar hidden.
    d.OnCurve();
    EXPECT_EQ(d.TotalPages(), 4);
    EXPECT_EQ(edit->text(), QStringLiteral("4"));
    EXPECT_TRUE(d.Control(kPrnScrollBar)->isHidden());
    EXPECT_TRUE(edit->isEnabled());
}

TEST_F(PrintDialogTest, WheelScrollsAndTurnsTextPages) {
    Generate(121);  // four text pages
    CMvrdPrintDlg d(*r);
    d.Initialise();
    d.OnText();
    ASSERT_EQ(d.TotalPages(), 4);
    auto* bar = static_cast<QScrollBar*>(d.Control(kPrnScrollBar));
    // The bar's range is the page's scroll range, and setting the bar moves SourceY with it.
    EXPECT_EQ(bar->maximum(), d.MaxScroll());
    d.OnWheelNotch(-120);
    EXPECT_EQ(d.SourceY(), 20);
    bar->setValue(d.MaxScroll());
    EXPECT_EQ(d.SourceY(), d.MaxScroll());
    for (int i = 0; i < 3; ++i) d.OnWheelNotch(-120);
    EXPECT_EQ(d.CurrentPage(), 1);
    d.OnWheelNotch(-120);  // the fourth beyond the bottom
    EXPECT_EQ(d.CurrentPage(), 2);
    EXPECT_EQ(d.SourceY(), 0);
    // One notch into the page resets the count; then up beyond the top, page 1 at its bottom.
    d.OnWheelNotch(-120);
    // This notch brings the page from 20 back to the top; the three after it are counted there,
    // and the fourth turns back, opening page 1 at its bottom with the bar following.
    d.OnWheelNotch(120);
    for (int i = 0; i < 3; ++i) d.OnWheelNotch(120);
    EXPECT_EQ(d.CurrentPage(), 2);
    d.OnWheelNotch(120);
    EXPECT_EQ(d.CurrentPage(), 1);
    EXPECT_EQ(d.SourceY(), d.MaxScroll());
    EXPECT_EQ(bar->value(), d.MaxScroll());
    // On the last page the notches beyond the bottom do nothing.
    d.OnPageButton(kPrnLast);
    bar->setValue(d.MaxScroll());
    for (int i = 0; i < 6; ++i) d.OnWheelNotch(-120);
    EXPECT_EQ(d.CurrentPage(), 4);
}

TEST_F(PrintDialogTest, TimeLabelsTurnRedWhileATimeIsWrong) {
    Generate(61);
    CMvrdPrintDlg d(*r);
    d.Initialise();
    auto* start = static_cast<QDateTimeEdit*>(d.Control(kPrnStartTime));
    auto* end = static_cast<QDateTimeEdit*>(d.Control(kPrnEndTime));
    const QDateTime first = start->dateTime();
    // A start an hour after the end marks the start invalid and paints its label red, 200,0,0.
    start->setDateTime(end->dateTime().addSecs(3600));
    EXPECT_TRUE(d.StartInvalid());
    EXPECT_EQ(d.Control(kPrnStartLabel)->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    // Preview with the start after the end: the message, and the pickers back on the selection.
    QString told;
    // The message goes through m_tell, which here records it.
    d.m_tell = [&](const QString& m) { told = m; };
    d.OnPreview();
    EXPECT_EQ(told, LoadText(100));
    EXPECT_EQ(start->dateTime(), first);
    EXPECT_FALSE(d.StartInvalid());
    EXPECT_NE(d.Control(kPrnStartLabel)->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    // Ten minutes after the first start is still valid, so the label keeps its normal colour and
    // Preview is on.
    start->setDateTime(first.addSecs(600));
    EXPECT_FALSE(d.StartInvalid());
    EXPECT_NE(d.Control(kPrnStartLabel)->palette().color(QPalette::WindowText), QColor(200, 0, 0));
    EXPECT_TRUE(d.Control(kPrnPreview)->isEnabled());
}

TEST_F(PrintDialogTest, PrintsEveryPageOfTheKindToAPdfFile) {
    Generate(121);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    CMvrdPrintDlg d(*r);
    d.Initialise();
    d.OnText();
    d.OnPageButton(kPrnNext);  // whatever page is shown, all are printed
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    // m_choosePrinter gets the configured printer before printing: here it records the
    // orientation, checks that the document name is the recording's id, redirects the output to
    // the PDF file and returns true to proceed.
    d.m_choosePrinter = [&](QPrinter& printer) {
        orientation = printer.pageLayout().orientation();
        EXPECT_EQ(printer.docName(), r->m_id);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    d.PrintAll();
    // Text pages print portrait, and printing turns Print, Curver and Text back on afterwards.
    EXPECT_EQ(orientation, QPageLayout::Portrait);
    for (const int id : {kPrnPrint, kPrnCurve, kPrnText}) EXPECT_TRUE(d.Control(id)->isEnabled());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString body = QString::fromLatin1(file.readAll());
    // Each page object carries /Type /Page; the [^s] keeps the /Pages tree node out of the count,
    // leaving the four text pages of 121 readings.
    EXPECT_EQ(body.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))), 4);

    // Cancelled: nothing printed, the controls back on.
    d.m_choosePrinter = [](QPrinter&) { return false; };
    d.PrintAll();
    EXPECT_TRUE(d.Control(kPrnPrint)->isEnabled());
}

TEST_F(PrintDialogTest, MainWindowPrintOpensThePreviewOnlyWithReadings) {
    CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
    int opened = 0;
    // m_preparePrintDialog runs on the dialog the window builds, which must carry the window's own
    // scale; the queued accept closes the dialog once its events run, so OnPrint returns.
    w.m_preparePrintDialog = [&](CMvrdPrintDlg& d) {
        ++opened;
        EXPECT_FLOAT_EQ(d.Scale(), w.Scale());
        d.Initialise();
        EXPECT_TRUE(d.PreviewValid());
        QTimer::singleShot(0, &d, [&d] { d.accept(); });
    };
    // Print follows the session as Save does.
    for (const bool on : {false, true}) {
        // Print and Save are switched together, so either one's state tells the other's.
        w.EnableControl(IDC_PRINT, on);
        w.EnableControl(IDC_SAVE, on);
        EXPECT_EQ(w.Control(IDC_PRINT)->isEnabled(), w.Control(IDC_SAVE)->isEnabled());
    }
    w.OnPrint();
    EXPECT_EQ(opened, 0);
    Generate(30);
    // Readings are generated, but a data state of 0 still keeps the preview shut.
    r->m_dataState = 0;
    w.OnPrint();
    EXPECT_EQ(opened, 0);
    r->m_dataState = kDataReadings;
    // Print is offered once the readings are shown.
    EXPECT_FALSE(w.Control(IDC_PRINT)->isEnabled());
    w.RefreshPages();
    EXPECT_TRUE(w.Control(IDC_PRINT)->isEnabled());
    static_cast<QAbstractButton*>(w.Control(IDC_PRINT))->click();
    EXPECT_EQ(opened, 1);
}

}  // namespace
