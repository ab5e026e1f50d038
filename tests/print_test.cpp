#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/system_language.h"
#include "print/curve_page.h"
#include "print/page_layout.h"
#include "print/print_content.h"
#include "print/print_pages.h"
#include "print/print_texts.h"
#include "print/strip_points.h"
#include "print/text_page.h"
#include "recording/units.h"
#include "test_support.h"

// Readable texts in failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Text drawing needs the font database, which needs an application.
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "print_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QGuiApplication> m_app;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kDpi = 96;

// A completed recording, one reading a minute from 2024-03-05 08:07.
struct Readings {
    int kind = kKindTemp;
    int count = 0;
    std::function<float(int)> temp = [](int i) { return float(i); };
    std::function<float(int)> humi = [](int) { return 50.0f; };
    bool tempAlarm = false;
    float tempLower = 0, tempUpper = 0;
    bool humiAlarm = false;
    float humiLower = 0, humiUpper = 0;
};

std::unique_ptr<CRecording> MakeRecording(const Readings& spec) {
    auto r = NewRecording();
    r->m_kind = spec.kind;
    r->m_id = QStringLiteral("U2500012345");
    r->m_description = QStringLiteral("Cold room 3");
    r->m_count = r->m_shownCount = spec.count;
    for (int i = 0; i < spec.count; ++i) {
        r->m_temps[i] = r->m_series[i] = spec.temp(i);
        r->m_humis[i] = spec.humi(i);
    }
    r->m_startTime = MakeLocalTime({2024, 3, 5, 8, 7, 0});
    r->m_interval = 60;
    r->ComputeTimes();
    r->m_stopTime = r->m_times[std::max(spec.count - 1, 0)];
    r->m_dataState |= kDataReadings;
    r->m_tempAlarmOn = spec.tempAlarm;
    r->m_tempLower = spec.tempLower;
    r->m_tempUpper = spec.tempUpper;
    r->m_humiAlarmOn = spec.humiAlarm;
    r->m_humiLower = spec.humiLower;
    r->m_humiUpper = spec.humiUpper;
    return r;
}

// Content over the whole recording in the unit shown now.
PrintContent WholeRecording(const CRecording& r) {
    PrintContent c = MakePrintContent(r, kDpi);
    EXPECT_TRUE(SelectPrintRange(c, r.m_startTime, r.m_stopTime));
    return c;
}

CurvePageLayout CurveLayout() {
    CurvePageLayout l;
    LayoutCurvePage(l, kDpi, kDpi, 1.0f);
    return l;
}

TextPageLayout TextLayout() {
    TextPageLayout l;
    LayoutTextPage(l, kDpi, kDpi, 1.0f);
    return l;
}

QImage RenderCurvePage(const PrintContent& c, int page, int total) {
    const CurvePageLayout l = CurveLayout();
    QImage image(l.pageWidth, l.pageHeight, QImage::Format_RGB32);
    image.fill(Qt::red);  // whatever the page leaves unpainted would show
    QPainter painter(&image);
    DrawCurvePage(painter, l, c, page, total);
    return image;
}

QImage RenderTextPage(const PrintContent& c, int page, int total) {
    const TextPageLayout l = TextLayout();
    QImage image(l.pageWidth, l.pageHeight, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    DrawTextPage(painter, l, c, page, total);
    return image;
}

int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);

TEST(PrintLayout, MillimetresTruncateEachLengthOnItsOwn) {
    struct Case {
        int dpi;
        float s;
        double mm;
        int pixels;
    } cases[] = {
        {96, 1.0f, 175, 661},    {96, 1.0f, 20, 75},      {96, 1.0f, 195, 737},
        {96, 1.0f, 27.5, 103},   {600, 1.02f, 175, 4216}, {600, 1.02f, 20, 481},
        {600, 1.02f, 195, 4698},
    };
    for (const Case& c : cases) {
        const PageScale p = PageScale::For(c.dpi, c.dpi, c.s);
        EXPECT_EQ(p.X(c.mm), c.pixels) << c.dpi << " dpi, " << c.mm << " mm";
        EXPECT_EQ(p.Y(c.mm), c.pixels) << c.dpi << " dpi, " << c.mm << " mm";
    }

    // The second temperature column is x(175) + x(20), a pixel left of x(195); a value label's
    // fraction is added before truncation (103.9 + 37.8), not after (103 + 37).
    const CurvePageLayout l = CurveLayout();
    EXPECT_EQ(l.statX + l.statStep[0], 736);
    EXPECT_EQ(int(l.tempLabelY + l.labelStep), 141);
    EXPECT_EQ(l.pageWidth, 1096);
    EXPECT_EQ(l.pageHeight, 755);
    EXPECT_EQ(l.font.pixelSize(), 12);
    const TextPageLayout t = TextLayout();
    EXPECT_EQ(t.rowHeight, 16);
    EXPECT_EQ(t.largeFont.pixelSize(), 16);
    EXPECT_EQ(t.tableFont.pixelSize(), 12);
}

TEST(PrintLayout, ArialResolvesToAMetricCompatibleFont) {
    const CurvePageLayout l = CurveLayout();
    const QString family = QFontInfo(l.font).family();
    EXPECT_TRUE(family == QStringLiteral("Arial") || family == QStringLiteral("Liberation Sans"))
        << family.toStdString();
}

TEST(PrintPages, PageCounts) {
    struct Case {
        int count;
        int textPages;
        int rowsOnLastPage;
    } cases[] = {{0, 1, 0}, {1, 2, 1}, {60, 2, 60}, {61, 3, 1}, {120, 3, 60}, {121, 4, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(TextPageCount(c.count), c.textPages) << c.count;
        EXPECT_EQ(TableRowsOnPage(c.textPages, c.count, kRowsPerPage), c.rowsOnLastPage) << c.count;
        if (c.textPages > 2) {
            EXPECT_EQ(TableRowsOnPage(2, c.count, kRowsPerPage), 60) << c.count;
        }
    }
    const auto r = MakeRecording({.count = 61});
    const PrintContent content = WholeRecording(*r);
    EXPECT_EQ(PageCount(PageKind::Text, content, 7), 3);
    EXPECT_EQ(PageCount(PageKind::Curve, content, 7), 7);
    EXPECT_EQ(PageSize(PageKind::Curve, kDpi, kDpi, 1.0f), QSize(1096, 755));
    EXPECT_EQ(PageSize(PageKind::Text, kDpi, kDpi, 1.0f), QSize(755, 1096));
    EXPECT_EQ(CurvePageCount(0), 1);
    EXPECT_EQ(CurvePageCount(15), 15);
    EXPECT_EQ(CurvePageCount(150), 99);
}

// On paper the white page fills the printable area, framed on its last pixels.
TEST(PrintPages, PrintableAreaReplacesThePageSize) {
    const auto r = MakeRecording({.count = 61});
    const PrintContent c = WholeRecording(*r);
    for (PageKind kind : {PageKind::Curve, PageKind::Text}) {
        QImage image(900, 900, QImage::Format_RGB32);
        image.fill(Qt::red);
        QPainter painter(&image);
        DrawPage(painter, kind, c, 1, 1, kDpi, kDpi, 1.0f, QSize(700, 600));
        painter.end();
        EXPECT_EQ(image.pixelColor(699, 300), kBlack);
        EXPECT_EQ(image.pixelColor(698, 300), kWhite);
        EXPECT_EQ(image.pixelColor(700, 300), QColor(Qt::red));
        EXPECT_EQ(image.pixelColor(300, 600), QColor(Qt::red));
    }
}

TEST(PrintSelection, SelectsTheLastReadingAtOrBeforeEachTime) {
    LanguageScope english(kLanguageEnglish);
    const auto r =
        MakeRecording({.count = 10, .temp = [](int i) { return i == 4 ? -2.0f : 1.0f * i; }});
    const time64 t0 = r->m_startTime;
    struct Case {
        time64 from, to;
        int first, last;
    } cases[] = {
        {t0, t0 + 9 * 60, 0, 9},            // the whole recording
        {t0 + 2 * 60, t0 + 5 * 60, 2, 5},   // readings exactly at both times
        {t0 + 150, t0 + 7 * 60 - 1, 2, 6},  // between readings: the one before
        {t0 - 3600, t0 + 99999, 0, 9},      // kept within start and stop
        {t0 + 3 * 60, t0 + 3 * 60, 3, 3},   // one reading
    };
    for (const Case& c : cases) {
        PrintSelection s;
        ASSERT_TRUE(SelectRange(*r, c.from, c.to, s));
        EXPECT_EQ(s.first, c.first);
        EXPECT_EQ(s.last, c.last);
        EXPECT_EQ(s.count, c.last - c.first + 1);
        EXPECT_EQ(s.start, r->m_times[c.first]);
        EXPECT_EQ(s.end, r->m_times[c.last]);
    }

    PrintSelection s;
    ASSERT_TRUE(SelectRange(*r, t0 + 3 * 60, t0 + 6 * 60, s));
    EXPECT_FLOAT_EQ(s.tempMax, 6.0f);
    EXPECT_FLOAT_EQ(s.tempMin, -2.0f);
    EXPECT_FLOAT_EQ(s.tempAvg, (3.0f - 2.0f + 5.0f + 6.0f) / 4);

    // A start after the end is refused with its message; the selection stays.
    QString message;
    EXPECT_FALSE(
        SelectRange(*r, t0 + 8 * 60, t0 + 60, s, [&](const QString& text) { message = text; }));
    EXPECT_EQ(message, QStringLiteral("Time set wrong!"));
    EXPECT_EQ(s.first, 3);
    EXPECT_EQ(s.count, 4);
}

// Strip bookkeeping and the readings each strip shows.
TEST(PrintStrips, ReadingsFoldIntoAtMostTheBudget) {
    struct StripCase {
        int points;
        int firstReading;
        int lastReading;  // -1: no points
    };
    struct Case {
        int count;
        int readingsPerStrip;
        double groupLength;
        int maxPoints;
        StripCase strips[3];
    } cases[] = {
        {1, 1, 1.0, 2, {{1, 0, 0}, {0, 0, -1}, {0, 0, -1}}},
        {180, 61, 1.0, 62, {{62, 0, 61}, {62, 61, 122}, {58, 122, 179}}},
        // Rising readings: every group of 45 yields its first and its last reading.
        {60000,
         20001,
         40002.0 / 907,
         907,
         {{907, 0, 19979}, {907, 20001, 39980}, {907, 40002, 59981}}},
    };
    for (const Case& c : cases) {
        const auto r = MakeRecording({.count = c.count});
        const PrintContent content = WholeRecording(*r);
        const CurvePageLayout l = CurveLayout();
        StripPoints sp;
        PrepareStrips(sp, content.selection.count, 1, content.screenWidth240, l.plotWidth);
        EXPECT_EQ(content.screenWidth240, 907);
        EXPECT_EQ(sp.readingsPerStrip, c.readingsPerStrip) << c.count;
        EXPECT_DOUBLE_EQ(sp.groupLength, c.groupLength) << c.count;
        EXPECT_EQ(sp.maxPoints, c.maxPoints) << c.count;
        for (int strip = 0; strip < 3; ++strip) {
            const StripCase& want = c.strips[strip];
            BuildStripPoints(sp, content, l, strip, 0);
            ASSERT_EQ(sp.pointCount, want.points) << c.count << " strip " << strip;
            if (want.points == 0) continue;
            EXPECT_EQ(sp.tempIndex[0], want.firstReading) << c.count << " strip " << strip;
            EXPECT_EQ(sp.tempIndex[sp.pointCount - 1], want.lastReading)
                << c.count << " strip " << strip;
        }
    }
}

TEST(PrintStrips, OneReadingHasThreeTimeLabelsAtZeroFortyAndEightyMillimetres) {
    const auto r = MakeRecording({.count = 1});
    const PrintContent c = WholeRecording(*r);
    const CurvePageLayout l = CurveLayout();
    const QImage page = RenderCurvePage(c, 1, 1);
    const int bottom = l.plotTop + l.plotHeight;
    // Ticks rise above the 3-pixel axis; 40 and 80 mm right of the plot's edge, none at 120.
    const int tickY = bottom - 2;
    for (int mm : {40, 80, 120}) {
        const int x = l.plotLeft + l.scale.X(mm);
        const int black = CountColour(page, QRect(x - 2, tickY, 5, 1), kBlack);
        EXPECT_EQ(black > 0, mm < 120) << mm << " mm";
    }
    // Strips 2 and 3 have no labels: below their axes the page stays white.
    for (int j = 1; j < 3; ++j) {
        const int labelsTop = j * l.stripPitch + bottom + 3;
        EXPECT_EQ(CountColour(page, QRect(l.plotLeft, labelsTop, l.plotWidth, 12), kBlack), 0)
            << "strip " << j;
    }
    EXPECT_GT(CountColour(page, QRect(l.plotLeft, bottom + 3, l.plotWidth, 12), kBlack), 0);
}

TEST(PrintCurvePage, DrawsTheCurvesWhereTheReadingsBelong) {
    const auto r = MakeRecording({.kind = kKindTempHumi, .count = 180});
    const PrintContent c = WholeRecording(*r);
    const QImage page = RenderCurvePage(c, 1, 1);

    EXPECT_EQ(page.pixelColor(1060, 400), kWhite);  // the page, right of the strips
    EXPECT_EQ(page.pixelColor(0, 400), kBlack);     // its thin frame

    // Readings 0..179 degrees over 40 mm; reading 30 is point 30 of strip 1 and reading 100
    // point 39 of strip 2, 5 mm below the plot top for the maximum.
    struct Pixel {
        int x, y;
    } curve[] = {{559, 237}, {692, 393}};
    for (const Pixel& p : curve) {
        EXPECT_EQ(page.pixelColor(p.x, p.y), kBlack) << p.x << "," << p.y;
        EXPECT_EQ(page.pixelColor(p.x, p.y - 5), kWhite) << p.x << "," << p.y;
        EXPECT_EQ(page.pixelColor(p.x, p.y + 5), kWhite) << p.x << "," << p.y;
    }
    // Flat humidity lies on the line of its maximum, 3 pixels wide.
    for (int y = 110; y <= 114; ++y)
        EXPECT_EQ(page.pixelColor(700, y), y == 110 || y == 114 ? kWhite : kBlack) << y;
}

// Runs of pixels darker than the dotted grid's grey along one column, from top to bottom:
// where each starts and how long it is.
struct Run {
    int start, length;
};
std::vector<Run> DarkRuns(const QImage& image, int x, int top, int bottom) {
    std::vector<Run> runs;
    for (int y = top; y <= bottom; ++y) {
        if (qRed(image.pixel(x, y)) >= 60) continue;
        if (!runs.empty() && runs.back().start + runs.back().length == y)
            ++runs.back().length;
        else
            runs.push_back({y, 1});
    }
    return runs;
}

// The strokes of the first strip, measured in millimetres of paper on a page drawn at `dpi`:
// the temperature and humidity curves, the bottom axis, the dotted grid line's thickness, its
// dots and their pitch. Only that corner of the page is rendered, so 1200 dpi stays small.
struct Strokes {
    double temperature, humidity, axis, grid, dot, dotPitch;
};
Strokes MeasureStrokes(const PrintContent& c, int dpi) {
    CurvePageLayout l;
    LayoutCurvePage(l, dpi, dpi, 1.0f);
    const PageScale& p = l.scale;
    const QRect window(l.plotLeft - p.X(2), l.plotTop - p.Y(2), p.X(62), l.plotHeight + p.Y(4));
    QImage image(window.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    painter.translate(-window.topLeft());
    DrawCurvePage(painter, l, c, 1, 1);
    painter.end();
    const double mm = p.mmPerPxY;
    const int bottom = l.plotTop + l.plotHeight - window.top();

    // 20 mm into the plot only the two curves are dark above the axis; the humidity one falls
    // where the temperature one rises, so it is the upper one.
    const std::vector<Run> curves =
        DarkRuns(image, l.plotLeft + p.X(20) - window.left(), 0, bottom - p.Y(3));
    EXPECT_EQ(curves.size(), 2u) << dpi << " dpi";
    const std::vector<Run> axis =
        DarkRuns(image, l.plotLeft + p.X(30) - window.left(), bottom - p.Y(1), image.height() - 1);
    EXPECT_EQ(axis.size(), 1u) << dpi << " dpi";

    // The fifth grid line, 25 mm below the plot top: its thickness where a dot is, and along it
    // the grey dots with white between them.
    const int gridY = int(l.plotTop + 5 * l.gridStep) - window.top();
    const int firstX = l.plotLeft + p.X(5) - window.left(), lastX = firstX + p.X(40);
    int dotX = firstX;
    while (dotX < lastX && image.pixelColor(dotX, gridY) == kWhite) ++dotX;
    int thickness = 0;
    for (int y = gridY - p.Y(2); y <= gridY + p.Y(2); ++y)
        if (image.pixelColor(dotX, y) != kWhite) ++thickness;
    int greyPixels = 0, dots = 0;
    bool inDot = false;
    for (int x = firstX; x < lastX; ++x) {
        const bool grey = image.pixelColor(x, gridY) != kWhite;
        greyPixels += grey;
        dots += grey && !inDot;
        inDot = grey;
    }
    if (curves.size() != 2 || axis.size() != 1 || dots == 0) return {};
    return {curves[1].length * mm, curves[0].length * mm,  axis[0].length * mm,
            thickness * mm,        greyPixels * mm / dots, (lastX - firstX) * mm / dots};
}

// Pens are sized on paper: the PDF's 1200 dpi and a printer's 600 dpi give the strokes of the
// 96-dpi preview, a thin temperature curve, a bold humidity curve, bold axes and a dotted grid.
TEST(PrintCurvePage, StrokesHaveTheSameWidthOnPaperAtEveryResolution) {
    const auto r = MakeRecording({.kind = kKindTempHumi, .count = 180, .humi = [](int i) {
                                      return 90.0f - 0.2f * float(i);
                                  }});
    const PrintContent c = WholeRecording(*r);
    const Strokes preview = MeasureStrokes(c, 96);
    // One, three and three pixels of the preview; its grid one pixel thick, dotted.
    EXPECT_NEAR(preview.temperature, 0.265, 0.01);
    EXPECT_NEAR(preview.humidity, 0.794, 0.01);
    EXPECT_NEAR(preview.axis, 0.794, 0.01);
    EXPECT_NEAR(preview.grid, 0.265, 0.01);
    for (int dpi : {600, 1200}) {
        SCOPED_TRACE(testing::Message() << dpi << " dpi");
        const Strokes paper = MeasureStrokes(c, dpi);
        const double pixel = 25.4 / dpi;
        EXPECT_NEAR(paper.temperature, preview.temperature, 2 * pixel);
        EXPECT_NEAR(paper.humidity, preview.humidity, 2 * pixel);
        EXPECT_NEAR(paper.axis, preview.axis, 2 * pixel);
        EXPECT_NEAR(paper.grid, preview.grid, 2 * pixel);
        EXPECT_NEAR(paper.dot, preview.dot, 0.05);
        EXPECT_NEAR(paper.dotPitch, preview.dotPitch, 0.05);
        EXPECT_GT(paper.humidity, 2.5 * paper.temperature);
    }
}

// A flat selection (one reading, or all readings alike) labels its axis once, on the line of
// the maximum where its curve is drawn; an axis with a span keeps its five labels.
TEST(PrintCurvePage, FlatAxisHasOneLabel) {
    const struct {
        const char* what;
        int count;
        std::function<float(int)> temp;
        int tempLabels;
    } cases[] = {
        {"one reading", 1, [](int) { return 21.5f; }, 1},
        {"flat", 180, [](int) { return 21.5f; }, 1},
        {"rising", 180, [](int i) { return float(i); }, 5},
    };
    for (const auto& c : cases) {
        const auto r = MakeRecording({.kind = kKindTempHumi, .count = c.count, .temp = c.temp});
        const PrintContent content = WholeRecording(*r);
        const CurvePageLayout l = CurveLayout();
        const QImage page = RenderCurvePage(content, 1, 1);
        const int height = l.scale.Y(3);
        int temps = 0, humis = 0;
        for (int k = 0; k < 5; ++k) {
            const QRect temp(l.labelX, int(l.tempLabelY + k * l.labelStep),
                             l.plotLeft - l.labelX - 2, height);
            const QRect humi(l.labelX, int(l.humiLabelY + k * l.labelStep), temp.width(), height);
            const bool tempShown = CountColour(page, temp, kBlack) > 0;
            const bool humiShown = CountColour(page, humi, kBlack) > 0;
            if (c.tempLabels == 1) {
                EXPECT_EQ(tempShown, k == 0) << c.what << " label " << k;
            }
            EXPECT_EQ(humiShown, k == 0) << c.what << " label " << k;
            temps += tempShown;
            humis += humiShown;
        }
        EXPECT_EQ(temps, c.tempLabels) << c.what;
        EXPECT_EQ(humis, 1) << c.what;
    }
}

TEST(PrintCurvePage, FahrenheitChangesTheLabelsButNotTheCurves) {
    const auto r = MakeRecording({.count = 180, .temp = [](int i) { return 25.0f - i % 21; }});
    PrintContent celsius, fahrenheit;
    {
        LanguageScope scope(kLanguageEnglish, false);
        celsius = WholeRecording(*r);
    }
    {
        LanguageScope scope(kLanguageEnglish, true);
        fahrenheit = WholeRecording(*r);
        EXPECT_EQ(AxisLabelText(fahrenheit.labels.tempLabels[0], fahrenheit.tempUnit),
                  QStringLiteral("77.00\u00b0F"));
        EXPECT_EQ(AxisLabelText(fahrenheit.labels.tempLabels[4], fahrenheit.tempUnit),
                  QStringLiteral("41.00\u00b0F"));
    }
    EXPECT_EQ(AxisLabelText(celsius.labels.tempLabels[0], celsius.tempUnit),
              QStringLiteral("25.00\u00b0C"));

    const CurvePageLayout l = CurveLayout();
    const QImage a = RenderCurvePage(celsius, 1, 1);
    const QImage b = RenderCurvePage(fahrenheit, 1, 1);
    const QRect plots(l.plotLeft, l.plotTop - 2, l.plotWidth + 2,
                      2 * l.stripPitch + l.plotHeight + 4);
    EXPECT_EQ(a.copy(plots), b.copy(plots));
    EXPECT_NE(a.copy(0, l.plotTop, l.plotLeft, l.plotHeight),
              b.copy(0, l.plotTop, l.plotLeft, l.plotHeight));
}

TEST(PrintTextPage, TableCellsMarkReadingsOutsideTheLimits) {
    struct Case {
        bool fahrenheit;
        int kind;
        float temp, humi;
        bool alarms;
        QString temperature, humidity;
    } cases[] = {
        {false, kKindTemp, -5.0f, 50, true, "-5.00\u00b0C [<0.00]", ""},
        {false, kKindTemp, 35.0f, 50, true, "35.00\u00b0C [>30.00]", ""},
        {false, kKindTemp, -5.0f, 50, false, "-5.00\u00b0C", ""},
        {true, kKindTemp, -5.0f, 50, true, "23.00\u00b0F [<32.00]", ""},
        {false, kKindTempHumi, 20.0f, 90, true, "20.00\u00b0C", "90.00%RH [>80.00]"},
        {false, kKindTempHumi, 20.0f, 10, true, "20.00\u00b0C", "10.00%RH [<30.00]"},
    };
    for (const Case& c : cases) {
        LanguageScope scope(kLanguageEnglish, c.fahrenheit);
        const auto r = MakeRecording({.kind = c.kind,
                                      .count = 61,
                                      .temp = [&](int) { return c.temp; },
                                      .humi = [&](int) { return c.humi; },
                                      .tempAlarm = c.alarms,
                                      .tempLower = 0,
                                      .tempUpper = 30,
                                      .humiAlarm = c.alarms,
                                      .humiLower = 30,
                                      .humiUpper = 80});
        const TableRowTexts row = TableRow(WholeRecording(*r), 61);
        EXPECT_EQ(row.number, QStringLiteral("61"));
        EXPECT_EQ(row.time, QStringLiteral(" 2024-3-5 09:07"));
        EXPECT_EQ(row.temperature, c.temperature);
        EXPECT_EQ(row.humidity, c.humidity);
    }
}

TEST(PrintTextPage, SummaryLinesFollowTheSelection) {
    LanguageScope english(kLanguageEnglish);
    const auto r = MakeRecording({.kind = kKindTempHumi, .count = 61});
    PrintContent c = MakePrintContent(*r, kDpi);
    ASSERT_TRUE(SelectPrintRange(c, r->m_startTime + 60, r->m_startTime + 120));
    const std::vector<QString> lines = SummaryLines(c);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[2], QStringLiteral(" Start Time: 2024-3-5 08:08"));
    EXPECT_EQ(lines[4], QStringLiteral(" Sampling Interval: 00:01:00"));
    EXPECT_EQ(lines[5], r->m_labels[kValueCount] + QStringLiteral(" 2"));
    EXPECT_EQ(lines[6], r->m_labels[kValueTempMax] + QStringLiteral(" 2.00\u00b0C"));
    EXPECT_EQ(lines[9], QStringLiteral("Temp Alarm: "));
}

// Rows sit on greys 245 + N mod 10 behind their texts (a few pixels of that grey also come from
// the edges of letters); the last of 61 readings is alone on page 3.
TEST(PrintTextPage, RowsSitOnAlternatingGreys) {
    const auto r = MakeRecording({.count = 61});
    const PrintContent c = WholeRecording(*r);
    const TextPageLayout l = TextLayout();
    auto behindRow = [&](const QImage& page, int N, int g) {
        const QRect band(0, l.captionY + N * l.rowHeight, l.pageWidth, l.rowHeight);
        return CountColour(page, band, QColor(g, g, g)) > 200;
    };

    const QImage last = RenderTextPage(c, 3, 3);
    EXPECT_EQ(last.pixelColor(l.pageWidth / 2, l.pageHeight / 2), kWhite);
    EXPECT_TRUE(behindRow(last, 1, 246));
    EXPECT_FALSE(behindRow(last, 2, 247));

    const QImage full = RenderTextPage(c, 2, 3);
    EXPECT_TRUE(behindRow(full, 9, 254));
    EXPECT_TRUE(behindRow(full, 60, 245));

    const QImage summary = RenderTextPage(c, 1, 3);
    EXPECT_FALSE(behindRow(summary, 1, 246));
    EXPECT_GT(CountColour(summary, QRect(0, 0, l.pageWidth, l.pageHeight / 4), kBlack), 0);
}

}  // namespace
