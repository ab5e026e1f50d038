/*
 * Tests the chart. ChartModel thins the readings in view into points, sets zoom, scroll, scales
 * and limit lines, and resolves clicks into a selected reading; ReadoutTexts and PointTipText turn
 * a reading into text; DrawChart paints; ChartGeometry scales every length; CDataModelView is the
 * page with its controls. Recordings come from MakeRecording, and drawings are rendered into a
 * QImage and checked by counting pixels of the chart's exact colours in areas. Most expected
 * numbers assume factor 1: a 550 by 250 surface, a plot starting at column 60 and 490 wide, and
 * value lines from row 25 to row 225.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/system_language.h"
#include "recording/units.h"
#include "test_support.h"
#include "texts/texts.h"
#include "views/chart_drawing.h"
#include "views/chart_model.h"
#include "views/chart_page.h"
#include "views/dialog_layout.h"

// Readable texts in failure messages.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

// Widgets and text drawing need an application object for the whole run.
class QtEnvironment : public ::testing::Environment {
  public:
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "chart_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    // Destroys the application after the last test, while gtest is still running.
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QApplication> m_app;
};
// Registered during static initialisation; gtest takes ownership of the environment.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Pixels are matched exactly: red for the temperature curve, labels and limit lines, yellow for
// humidity, kCursor for the selection cursor, lavender for the label area and kGrid for the grid.
const QColor kRed(255, 60, 60);
const QColor kYellow(255, 255, 20);
const QColor kCursor(82, 105, 118);
const QColor kLavender(200, 200, 255);
const QColor kGrid(0, 0, 200);

// A completed recording of the given readings, its statistics those of the readings; first
// reading at 2024-03-05 08:07, one a minute; no limits.
struct Readings {
    // Unless given, temperature stays at 20 and humidity at 50 for every reading.
    int kind = kKindTemp;
    int count = 0;
    std::function<float(int)> temp = [](int) { return 20.0f; };
    std::function<float(int)> humi = [](int) { return 50.0f; };
};

// The same temperature goes into m_temps and into the evaluated m_series that the thinning and the
// statistics use. Minima and maxima start at reading 0 and are widened from there; with no
// readings they stay 0. m_count and m_shownCount are equal, so the recording counts as complete,
// and ComputeTimes gives every reading its own time.
std::unique_ptr<CRecording> MakeRecording(const Readings& spec) {
    auto r = NewRecording();
    r->m_kind = spec.kind;
    r->m_count = r->m_shownCount = spec.count;
    r->m_evalMin = r->m_evalMax = r->m_humiMin = r->m_humiMax = 0;
    for (int i = 0; i < spec.count; ++i) {
        const float t = spec.temp(i), h = spec.humi(i);
        r->m_temps[i] = r->m_series[i] = t;
        r->m_humis[i] = h;
        if (i == 0 || t > r->m_evalMax) r->m_evalMax = t;
        if (i == 0 || t < r->m_evalMin) r->m_evalMin = t;
        if (i == 0 || h > r->m_humiMax) r->m_humiMax = h;
        if (i == 0 || h < r->m_humiMin) r->m_humiMin = h;
    }
    r->m_startTime = MakeLocalTime({2024, 3, 5, 8, 7, 0});
    r->m_interval = 60;
    r->ComputeTimes();
    return r;
}

// 100 readings span 0 to 9.9.
float Rising(int i) {
    return 0.1f * float(i);
}

QImage Render(ChartModel& model, const CRecording& r) {
    const ChartGeometry& g = model.Geometry();
    QImage image(int(g.W), int(g.H), QImage::Format_RGB32);
    image.fill(Qt::white);  // whatever the chart leaves unpainted would show
    QPainter painter(&image);
    DrawChart(painter, model, r);
    return image;
}

// Clips the area to the image; QRect's right and bottom are inclusive, hence <=.
int CountColour(const QImage& image, const QRect& area, const QColor& colour) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (image.pixelColor(x, y) == colour) ++count;
    return count;
}

// The column of reading i at factor 1 when `inView` readings are meant in view from the first:
// the first on the plot's left edge (60), the last on its last column (549), evenly between.
int Column(int i, int inView) {
    // Integer division truncates: with 100 in view, reading 1 lies at 60 + 489/99 = 64 and reading
    // 10 at 60 + 4890/99 = 109; with one in view, reading 0 is at 60.
    return inView > 1 ? 60 + 489 * i / (inView - 1) : 60 + 490 * i;
}

// The plot's inside without its frame: at factor 1, columns 61 to 548 and rows 1 to 248.
QRect PlotArea(const ChartModel& m) {
    const ChartGeometry& g = m.Geometry();
    return QRect(QPoint(int(g.X0) + 1, 1), QPoint(int(g.W) - 2, int(g.H) - 2));
}

QRect Row(const ChartModel& m, int y) {
    const QRect plot = PlotArea(m);
    return QRect(plot.left(), y, plot.width(), 1);
}

// ---- Thinning -------------------------------------------------------------------------------

TEST(ChartThinning, StrideStepAndPointsFollowTheReadingsInView) {
    const struct {
        int count, zoom;
        int stride, step;
        int points;  // -1: not checked
    } cases[] = {
        {100, 1, 2, 4, 100},  // each block holds two different readings
        {60000, 1, 245, 1, -1}, {1000, 1, 5, 1, -1}, {1000, 4, 2, 1, -1},
        {10, 10, 2, 490, 4},  // one reading meant in view: the blocks run past the plot
        {1, 1, 2, 490, 1},
    };
    for (const auto& c : cases) {
        auto r = MakeRecording({.count = c.count, .temp = Rising});
        ChartModel m;
        m.m_zoom = c.zoom;
        ASSERT_TRUE(m.PrepareCurves(*r)) << c.count;
        EXPECT_EQ(m.m_n, c.count);
        EXPECT_EQ(m.m_stride, c.stride) << c.count << " zoom " << c.zoom;
        EXPECT_EQ(m.m_step, c.step) << c.count << " zoom " << c.zoom;
        if (c.points >= 0) {
            EXPECT_EQ(m.m_points, c.points) << c.count;
        }
        // The thinning keeps at most about 490/step + 2 blocks' worth of points, plus one; for
        // step 4 that bound is 125.
        EXPECT_LE(m.m_points, int(490.0f / float(m.m_step) + 2.0f) + 1);
        // Each point lies at its reading's time, however many points the thinning kept.
        for (int j = 0; j < m.m_points; ++j)
            ASSERT_EQ(m.m_tempPoints[j].x(), Column(m.m_tempIndex[j], c.count / c.zoom))
                << c.count << " point " << j;
    }
}

// 60 + 489 = 549 = X0 + PW - 1.
TEST(ChartThinning, HundredReadingsEndAtTheirLastColumn) {
    auto r = MakeRecording({.count = 100, .temp = Rising});
    ChartModel m;
    ASSERT_TRUE(m.PrepareCurves(*r));
    ASSERT_EQ(m.m_points, 100);
    // The last reading on the plot's last column, not 4 pixels a reading short of it.
    EXPECT_EQ(m.m_tempPoints[99].x(), 549);
    for (int j = 0; j < 100; ++j) EXPECT_EQ(m.m_tempIndex[j], j);
}

TEST(ChartThinning, CurveSpansThePlotAndPeaksSitAtTheirTime) {
    // Whatever the thinning keeps, the first reading in view lies on the plot's left edge, the
    // last one meant in view on its last column, and a peak where its time is. The readings
    // rise slowly, so each block keeps its first reading; the last one in view is a trough,
    // which its block keeps too.
    const struct {
        int count, zoom, position;
        float sx;
    } cases[] = {
        {2000, 1, 0, 1.0f},     {2000, 1, 0, 1.575f}, {2000, 1, 0, 1.35f}, {2000, 2, 500, 1.575f},
        {1000, 1, 0, 1.0f},     {300, 1, 0, 1.0f},    {100, 1, 0, 2.0f},   {60000, 1, 0, 1.35f},
        {60000, 8, 7000, 1.0f}, {5, 1, 0, 1.0f},
    };
    for (const auto& c : cases) {
        // For 2000 readings at zoom 2 from 500: 1000 in view, peak at 1250, last reading in view
        // 1499.
        const int inView = c.count / c.zoom;
        const int peak = c.position + inView * 3 / 4;
        const int lastInView = c.position + inView - 1;
        auto r = MakeRecording({.count = c.count, .temp = [=](int i) {
                                    if (i == peak) return 60.0f;
                                    if (i == lastInView) return -50.0f;
                                    return 0.001f * float(i);
                                }});
        ChartModel m;
        m.Rescale(c.sx, 1.0f);
        m.m_zoom = c.zoom;
        m.m_position = c.position;
        ASSERT_TRUE(m.PrepareCurves(*r));
        const ChartGeometry& g = m.Geometry();
        const int left = int(g.X0);
        // At factor 1 this is column 549.
        const int last = int(g.X0 + g.PW) - 1;
        SCOPED_TRACE(testing::Message()
                     << c.count << " readings, zoom " << c.zoom << ", sx " << c.sx);
        EXPECT_EQ(m.m_tempIndex[0], c.position);
        EXPECT_EQ(m.m_tempPoints[0].x(), left);
        int lastX = -1, peakX = -1;
        for (int j = 0; j < m.m_points; ++j) {
            if (m.m_tempIndex[j] == lastInView) lastX = m.m_tempPoints[j].x();
            if (m.m_tempIndex[j] == peak) peakX = m.m_tempPoints[j].x();
        }
        EXPECT_EQ(lastX, last) << "the last reading in view is not on the plot's last column";
        // Linear from the left edge to the last column: 2000 readings from 0 at sx 1 put the peak
        // at 1500 at 60 + 1500 × 489/1999, about 426.9.
        const double peakAt = g.X0 + double(peak - c.position) * (g.PW - 1.0) / (inView - 1);
        EXPECT_NEAR(peakX, peakAt, 1.0);
    }
}

TEST(ChartThinning, KeepsEveryPeakInTimeOrder) {
    // A period of 97 gives every block the same ripple, so only the spike and the dip stand out,
    // and both must survive with indices strictly rising.
    auto r = MakeRecording({.count = 60000, .temp = [](int i) {
                                if (i == 31337) return 90.0f;
                                if (i == 4242) return -40.0f;
                                return 20.0f + float(i % 97) * 0.01f;
                            }});
    ChartModel m;
    ASSERT_TRUE(m.PrepareCurves(*r));
    bool high = false, low = false;
    for (int j = 0; j < m.m_points; ++j) {
        if (j > 0) {
            ASSERT_LT(m.m_tempIndex[j - 1], m.m_tempIndex[j]) << j;
        }
        high |= m.m_tempIndex[j] == 31337;
        low |= m.m_tempIndex[j] == 4242;
    }
    EXPECT_TRUE(high);
    EXPECT_TRUE(low);
    // The highest reading sits on the top line, the lowest on the bottom line.
    int top = 1000, bottom = -1000;
    for (int j = 0; j < m.m_points; ++j) {
        top = std::min(top, m.m_tempPoints[j].y());
        bottom = std::max(bottom, m.m_tempPoints[j].y());
    }
    // The maximum 90 maps to the top line at 25 and the minimum -40 to the bottom line at 225.
    EXPECT_NEAR(top, 25, 1);
    EXPECT_NEAR(bottom, 225, 1);
}

TEST(ChartThinning, CapacityHoldsEveryPointAtAnyScale) {
    for (float s : {0.3f, 0.5f, 0.61f, 1.0f, 1.37f, 2.0f}) {
        auto r = MakeRecording({.count = 60000, .temp = [](int i) { return float(i % 7); }});
        ChartModel m;
        m.Rescale(s);
        m.m_zoom = 2;  // more blocks in reach than fit: the thinning runs to its limit
        ASSERT_TRUE(m.PrepareCurves(*r));
        const ChartGeometry& g = m.Geometry();
        // At factor 1 the capacity is 495.
        EXPECT_GE(g.capacity, int(495.0f * s)) << s;
        EXPECT_LE(m.m_points, g.capacity) << s;
        // Not cut short by the arrays: the thinning stopped at its own limit.
        EXPECT_GE(m.m_points, int(g.PW / float(m.m_step) + 2.0f)) << s;
        // The point arrays are sized by the capacity, not by the points in use.
        EXPECT_EQ(int(m.m_tempIndex.size()), g.capacity);
    }
}

// Covers readings from start up to start + stride, cut at n. Ties keep the first maximum and the
// last minimum: in the first case every temperature is 5, so the maximum is reading 0 and the
// minimum reading 3.
TEST(ChartThinning, BlockExtremesTieRules) {
    const struct {
        std::vector<float> temps, humis;
        int start, stride, n;
        BlockExtremeIndices expected;  // tempMax, tempMin, humiMax, humiMin
    } cases[] = {
        {{5, 5, 5, 5}, {1, 2, 2, 1}, 0, 4, 4, {0, 3, 1, 3}},  // first maximum, last minimum
        {{1, 3, 3, 2, 1}, {7, 7, 9, 9, 7}, 0, 5, 5, {1, 4, 2, 4}},
        {{0, 0, 0, 9, 1, 8}, {0, 0, 0, 1, 2, 99}, 3, 4, 5, {3, 4, 4, 3}},  // cut at n
        {{4, 4, 4, 4, 4, 4}, {4, 4, 4, 4, 4, 4}, 6, 2, 5, {6, 6, 6, 6}},   // nothing left
        {{3, 1, 2}, {1, 3, 2}, 1, 1, 3, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        auto r = NewRecording();
        for (size_t i = 0; i < c.temps.size(); ++i) {
            r->m_series[i] = c.temps[i];
            // The -99 proves that the evaluated m_series is what counts.
            r->m_temps[i] = -99;  // the evaluated series is what counts
            r->m_humis[i] = c.humis[i];
        }
        const BlockExtremeIndices e = BlockExtremes(*r, c.start, c.stride, c.n);
        EXPECT_EQ(e.tempMax, c.expected.tempMax) << c.start;
        EXPECT_EQ(e.tempMin, c.expected.tempMin) << c.start;
        EXPECT_EQ(e.humiMax, c.expected.humiMax) << c.start;
        EXPECT_EQ(e.humiMin, c.expected.humiMin) << c.start;
    }
}

// ---- Zoom, scroll, scales, limits ---------------------------------------------------------------

TEST(ChartZoom, PowersOfTwoWithinOneAndTheReadings) {
    // ZoomIn doubles up to the number of readings (8 goes to 10, not 16) and ZoomOut halves with
    // truncation, 10 to 5 to 2, never below 1.
    auto r = MakeRecording({.count = 10, .temp = Rising});
    ChartModel m;
    m.PrepareCurves(*r);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) m.ZoomIn(), seen.push_back(m.m_zoom);
    for (int i = 0; i < 4; ++i) m.ZoomOut(), seen.push_back(m.m_zoom);
    EXPECT_EQ(seen, (std::vector<int>{2, 4, 8, 10, 10, 5, 2, 1, 1}));

    // With no curve shown, zooming does nothing and ScrollTo reports false; with one curve back,
    // ScrollTo(-3) clamps to 0 and reports true.
    m.m_showTemp = m.m_showHumi = false;
    m.ZoomIn();
    EXPECT_EQ(m.m_zoom, 1);
    EXPECT_FALSE(m.ScrollTo(5));
    EXPECT_EQ(m.m_position, 0);
    m.m_showHumi = true;
    EXPECT_TRUE(m.ScrollTo(-3));
    EXPECT_EQ(m.m_position, 0);
}

TEST(ChartScale, WholeRecordingOrVisiblePart) {
    // Readings 0 .. 199; zoomed twice and scrolled to the second half.
    auto r = MakeRecording({.count = 200, .temp = [](int i) { return float(i); }});
    const struct {
        bool scaling;
        double base, perPixel;
        int firstY, lastY;
    } cases[] = {
        {false, 0.0, 199.0 / 200, int(225 - 100 / (199.0 / 200)), 25},
        {true, 100.0, 99.0 / 200, 225, 25},
    };
    for (const auto& c : cases) {
        ChartModel m;
        m.m_zoom = 2;
        m.m_position = 100;
        m.m_scaling = c.scaling;
        ASSERT_TRUE(m.PrepareCurves(*r));
        ASSERT_EQ(m.m_tempIndex[0], 100);
        ASSERT_EQ(m.m_tempIndex[m.m_points - 1], 199);
        EXPECT_NEAR(m.m_tempScale.base, c.base, 1e-6) << c.scaling;
        EXPECT_NEAR(m.m_tempScale.perPixel, c.perPixel, 1e-6) << c.scaling;
        EXPECT_NEAR(m.m_tempPoints[0].y(), c.firstY, 1) << c.scaling;
        EXPECT_NEAR(m.m_tempPoints[m.m_points - 1].y(), c.lastY, 1) << c.scaling;
        EXPECT_NEAR(m.m_tempTicks[0], c.base, 1e-4);
        // Tick 0 is the base and tick 4 lies 200 pixels higher.
        EXPECT_NEAR(m.m_tempTicks[4], c.base + 200 * c.perPixel, 1e-4);
    }
}

TEST(ChartScale, ScrollBeyondAShorterRecordingShowsItsLastReading) {
    auto r = MakeRecording({.count = 50, .temp = Rising});
    ChartModel m;
    // A position past the end is pulled back to the last reading, 49, which leaves a single point.
    m.m_position = 4000;
    ASSERT_TRUE(m.PrepareCurves(*r));
    EXPECT_EQ(m.m_position, 49);
    EXPECT_EQ(m.m_points, 1);
    EXPECT_EQ(m.m_tempIndex[0], 49);
}

TEST(ChartLimits, LinesOutsideTheRangeShowJustOutside) {
    // Range 0 .. 100 over 200 pixels.
    const struct {
        float limit;
        int y;
    } cases[] = {
        {150, 25 - 5}, {100.5f, 25 - 5}, {100, 25},      {50, 125},
        {0, 225},      {-0.5f, 225 + 5}, {-10, 225 + 5},
    };
    for (const auto& c : cases) {
        auto r = MakeRecording({.kind = kKindTempHumi,
                                .count = 2,
                                .temp = [](int i) { return 100.0f * float(i); },
                                .humi = [](int i) { return 100.0f * float(i); }});
        r->m_tempUpper = r->m_tempLower = r->m_humiUpper = r->m_humiLower = c.limit;
        ChartModel m;
        ASSERT_TRUE(m.PrepareCurves(*r));
        EXPECT_EQ(m.m_tempUpperY, c.y) << c.limit;
        EXPECT_EQ(m.m_tempLowerY, c.y) << c.limit;
        EXPECT_EQ(m.m_humiUpperY, c.y) << c.limit;
        EXPECT_EQ(m.m_humiLowerY, c.y) << c.limit;
    }
}

TEST(ChartLimits, DottedLineAtItsRowWhileTheAlarmIsOn) {
    auto r = MakeRecording({.count = 100, .temp = Rising});
    // The lower limit 3 lies inside the range 0 to 9.9.
    r->m_tempUpper = 50;  // above the range: 5 pixels above the top line
    r->m_tempLower = 3;
    for (bool alarm : {true, false}) {
        r->m_tempAlarmOn = alarm;
        ChartModel m;
        const QImage image = Render(m, *r);
        ASSERT_EQ(m.m_tempUpperY, 20);
        const int upper = CountColour(image, Row(m, 20), kRed);
        const int lower = CountColour(image, Row(m, m.m_tempLowerY), kRed);
        // The dotted line has more than 50 red pixels but leaves at least 50 of the plot's row
        // unpainted.
        if (alarm) {
            EXPECT_GT(upper, 50);
            EXPECT_LT(upper, PlotArea(m).width() - 50);  // dotted, not solid
            EXPECT_GT(lower, 50);
        } else {
            EXPECT_EQ(upper, 0);
            // With the alarm off, no limit line is drawn; the lower row keeps only the few red
            // pixels where the curve crosses it.
            EXPECT_LT(lower, 10);  // where the curve crosses
        }
    }
}

TEST(ChartFlatRange, CurveOnTheMiddleLineLimitsBesideIt) {
    const struct {
        const char* what;
        int count;
        std::function<float(int)> temp;
        bool scaling;
        // The flat case follows the statistics: in "equal statistics" the readings run from 19 to
        // 21, yet with min and max both 20 and no fitting the axis is flat.
        float evalMin, evalMax;  // as delivered
    } cases[] = {
        {"one reading", 1, [](int) { return 20.0f; }, false, 20, 20},
        {"one reading, fitted", 1, [](int) { return 20.0f; }, true, 20, 20},
        {"flat recording", 300, [](int) { return 20.0f; }, true, 20, 20},
        {"equal statistics", 300, [](int i) { return 19.0f + float(i % 3); }, false, 20, 20},
    };
    for (const auto& c : cases) {
        auto r = MakeRecording({.count = c.count, .temp = c.temp});
        r->m_evalMin = c.evalMin;
        r->m_evalMax = c.evalMax;
        r->m_tempAlarmOn = true;
        ChartModel m;
        m.m_scaling = c.scaling;
        const struct {
            float upper, lower;
            int upperY, lowerY;
        } limits[] = {{30, 10, 20, 230}, {20, 20, 125, 125}};
        for (const auto& [upper, lower, upperY, lowerY] : limits) {
            r->m_tempUpper = upper;
            r->m_tempLower = lower;
            const QImage image = Render(m, *r);
            EXPECT_EQ(m.m_tempScale.perPixel, 0.0) << c.what;
            for (int j = 0; j < m.m_points; ++j)
                ASSERT_EQ(m.m_tempPoints[j].y(), 125) << c.what << " point " << j;
            EXPECT_EQ(m.m_tempUpperY, upperY) << c.what;
            EXPECT_EQ(m.m_tempLowerY, lowerY) << c.what;
            for (double tick : m.m_tempTicks) EXPECT_EQ(tick, 20.0) << c.what;
            if (m.m_points > 1) {
                // With more than one point, the middle row holds the curve, and the limit line as
                // well in the second pass.
                EXPECT_GT(CountColour(image, Row(m, 125), kRed), 100) << c.what;
            }
        }
    }
}

// A flat axis (one reading, or all readings alike) has one label, on the middle line where its
// curve lies: five equal labels would say nothing more. An axis with a span keeps all five.
TEST(ChartFlatRange, OneLabelOnTheLineOfTheCurve) {
    // A label counts as present when red shows in a 13-row band around its line, or yellow in a
    // 14-row band just below it, left of the plot.
    const struct {
        const char* what;
        int count;
        std::function<float(int)> temp;
        int tempLabels, humiLabels;
    } cases[] = {
        {"one reading", 1, [](int) { return 20.0f; }, 1, 1},
        {"flat recording", 300, [](int) { return 20.0f; }, 1, 1},
        {"rising temperature", 300, Rising, 5, 1},
    };
    for (const auto& c : cases) {
        auto r = MakeRecording({.kind = kKindTempHumi, .count = c.count, .temp = c.temp});
        ChartModel m;
        m.Refresh(*r);
        const QImage image = Render(m, *r);
        const ChartGeometry& g = m.Geometry();
        int temps = 0, humis = 0;
        for (int t = 0; t < 5; ++t) {
            // Lines at factor 1 lie at 225, 175, 125, 75 and 25; t == 2 is the middle one.
            const int line = g.yB - t * int(g.G);
            const bool temp = CountColour(image, QRect(0, line - 8, int(g.X0) - 6, 13), kRed) > 0;
            const bool humi =
                CountColour(image, QRect(0, line + 5, int(g.X0) - 6, 14), kYellow) > 0;
            temps += temp;
            humis += humi;
            if (c.tempLabels == 1) {
                EXPECT_EQ(temp, t == 2) << c.what << " tick " << t;
            }
            if (c.humiLabels == 1) {
                EXPECT_EQ(humi, t == 2) << c.what << " tick " << t;
            }
        }
        // Humidity keeps its default flat 50 in every case, so it shows one label.
        EXPECT_EQ(temps, c.tempLabels) << c.what;
        EXPECT_EQ(humis, c.humiLabels) << c.what;
    }
}

// ---- Selection and clicks -------------------------------------------------------------------

TEST(ChartSelection, ClickPicksTheNearestPointColumn) {
    // Point j = reading j, at 60, 64, ..., 104 (9), 109 (10), 114 (11), ..., 544 (98), 549 (99).
    auto r = MakeRecording({.count = 100, .temp = Rising});
    const struct {
        int x, point;
    } cases[] = {
        {60, 0}, {62, 0},  // as near to 60 as to 64: the earlier
        {63, 1}, {111, 10}, {112, 11}, {547, 99}, {550, 99},
    };
    for (const auto& c : cases) {
        ChartModel m;
        // The click comes before any curves exist; it is stored and resolved only once
        // PrepareCurves and UpdateSelection run.
        ASSERT_TRUE(m.ClickAt(QPoint(c.x, 120), *r));
        m.PrepareCurves(*r);
        m.UpdateSelection();
        EXPECT_EQ(m.m_selected, c.point) << c.x;
        EXPECT_EQ(m.m_reading, c.point) << c.x;
    }
    // With no click stored, the selection goes back to the first point whatever it was.
    ChartModel fresh;  // no click yet: the first point
    fresh.m_selected = 7;
    fresh.PrepareCurves(*r);
    fresh.UpdateSelection();
    EXPECT_EQ(fresh.m_selected, 0);
}

// The read-out of reading i as the page shows it: its time, then its value.
QString ReadoutOf(const CRecording& r, int i, float value) {
    // Year, month and day unpadded, hour and minute two digits, three spaces, then the value with
    // two decimals.
    LocalFields f;
    BreakDownLocalTime(r.m_times[i], f);
    return QString::asprintf("%d-%d-%d %.2d:%.2d   %.2f", f.year, f.month, f.day, f.hour, f.minute,
                             double(value));
}

// One click, one reading: both read-outs show the reading of the point clicked, on the curve the
// cursor goes by, although the two curves keep their blocks' extremes at different readings.
// Also before any click (a new recording shown) and on a serial logger's full 60000 readings.
TEST(ChartSelection, BothReadoutsShowTheOneReadingClicked) {
    LanguageScope scope(kLanguageEnglish, /*fahrenheit=*/false);
    // Different patterns for the two series make their blocks keep extremes at different readings,
    // so point j of one curve is often another reading than point j of the other.
    const auto temp = [](int i) { return float((i * 37) % 101) / 10.0f; };
    const auto humi = [](int i) { return 20.0f + float((i * 53) % 97) / 10.0f; };
    const struct {
        int count;
        float scale;
        int zoom, position;
    } views[] = {
        {1, 1.0f, 1, 0},       {2, 1.0f, 1, 0},     {100, 1.0f, 1, 0},        {1000, 1.5f, 1, 0},
        {1000, 2.37f, 4, 300}, {60000, 1.0f, 1, 0}, {60000, 1.5f, 64, 59000},
    };
    const struct { bool temp, humi; } curves[] = {{true, true}, {true, false}, {false, true}};
    for (const auto& v : views) {
        auto r =
            MakeRecording({.kind = kKindTempHumi, .count = v.count, .temp = temp, .humi = humi});
        for (const auto& c : curves) {
            // A geometry of the same scale gives the click columns before the model is set up.
            const ChartGeometry g = ChartGeometry::ForScale(v.scale);
            const int x0 = int(std::ceil(g.X0)), right = int(g.W);
            // No click yet (0), then clicks at the plot's left edge, one past it, its middle and
            // its right edge.
            for (const int x : {0, x0, x0 + 1, (x0 + right) / 2, right - 1, right}) {
                SCOPED_TRACE(testing::Message()
                             << v.count << " readings at " << v.scale << " zoom " << v.zoom
                             << ", curves " << c.temp << c.humi << ", click " << x);
                ChartModel m;
                m.Rescale(v.scale);
                m.Refresh(*r);
                m.m_zoom = v.zoom;
                m.m_position = v.position;
                m.m_showTemp = c.temp;
                m.m_showHumi = c.humi;
                if (x > 0) {
                    ASSERT_TRUE(m.ClickAt(QPoint(x, int(g.top) + 10), *r));
                }
                Render(m, *r);  // prepares the curves and selects, as a paint does
                // The cursor follows the temperature curve when it is shown, otherwise the
                // humidity curve.
                const int reading = c.temp ? m.m_tempIndex[size_t(m.m_selected)]
                                           : m.m_humiIndex[size_t(m.m_selected)];
                const ChartReadout out = ReadoutTexts(m, *r);
                EXPECT_EQ(out.temperature,
                          c.temp ? ReadoutOf(*r, reading, temp(reading)) : QString());
                EXPECT_EQ(out.humidity, c.humi ? ReadoutOf(*r, reading, humi(reading)) : QString());
                EXPECT_EQ(m.SelectedX(), m.ReadingX(reading));  // the cursor stands on it
            }
        }
    }
}

TEST(ChartSelection, OnlyClicksInsideThePlotCount) {
    auto r = MakeRecording({.count = 100, .temp = Rising});
    const struct {
        QPoint at;
        bool accepted;
    } cases[] = {
        {{59, 100}, false}, {{551, 100}, false}, {{100, 49}, false}, {{100, 301}, false},
        {{60, 50}, true},   {{550, 300}, true},  {{300, 170}, true},
    };
    for (const auto& c : cases) {
        ChartModel m;
        m.m_click = QPoint(77, 88);
        EXPECT_EQ(m.ClickAt(c.at, *r), c.accepted) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(m.m_click, c.accepted ? c.at : QPoint(77, 88));
    }

    // Remembered but not drawn during a download, or with no curve shown.
    ChartModel m;
    // m_count above m_shownCount marks a recording still downloading.
    r->m_count = 200;
    EXPECT_FALSE(m.ClickAt(QPoint(200, 200), *r));
    EXPECT_EQ(m.m_click, QPoint(200, 200));
    r->m_count = 100;
    m.m_showTemp = false;
    EXPECT_FALSE(m.ClickAt(QPoint(210, 200), *r));
    EXPECT_EQ(m.m_click, QPoint(210, 200));
}

// PointAt uses the same nearest-column rule as a click, and answers -1 outside the plot, with no
// curve shown, or with no points.
TEST(ChartSelection, PointUnderThePointerOnlyOnThePlot) {
    auto r = MakeRecording({.count = 100, .temp = Rising});  // point j = reading j
    ChartModel m;
    ASSERT_TRUE(m.PrepareCurves(*r));
    const struct {
        QPoint at;
        int point;
    } cases[] = {
        {{60, 50}, 0},   {{111, 170}, 10}, {{112, 300}, 11}, {{550, 120}, 99},
        {{59, 120}, -1}, {{551, 120}, -1}, {{300, 49}, -1},  {{300, 301}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(m.PointAt(c.at), c.point) << c.at.x() << "," << c.at.y();
    m.m_showTemp = false;
    EXPECT_EQ(m.PointAt(QPoint(111, 170)), -1);  // no curve shown

    auto none = MakeRecording({.count = 0});
    ChartModel empty;
    empty.PrepareCurves(*none);
    EXPECT_EQ(empty.PointAt(QPoint(111, 170)), -1);
}

// One step moves a tenth of the readings in view, clamped to 0 and the last reading: 1000 at zoom
// 4 leave 250 in view, so three steps move 75; five readings still move one per step. The result
// is false when the position does not change.
TEST(ChartScroll, ByATenthOfTheViewWithinTheReadings) {
    const struct {
        int count, zoom, start, steps;
        bool moved;
        int position;
    } cases[] = {
        {1000, 1, 0, 1, true, 100}, {1000, 1, 300, -2, true, 100}, {1000, 1, 100, -3, true, 0},
        {1000, 1, 0, -1, false, 0}, {1000, 1, 950, 1, true, 999},  {1000, 1, 999, 5, false, 999},
        {1000, 4, 0, 3, true, 75},  {60000, 1, 0, 1, true, 6000},  {5, 1, 0, 2, true, 2},
        {1000, 1, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        auto r = MakeRecording({.count = c.count, .temp = Rising});
        ChartModel m;
        m.m_zoom = c.zoom;
        m.m_position = c.start;
        ASSERT_TRUE(m.PrepareCurves(*r));
        EXPECT_EQ(m.ScrollBy(c.steps), c.moved) << c.count << " from " << c.start;
        EXPECT_EQ(m.m_position, c.position) << c.count << " from " << c.start;
    }

    // Not while no curve is shown, as the slider.
    auto r = MakeRecording({.count = 1000, .temp = Rising});
    ChartModel m;
    ASSERT_TRUE(m.PrepareCurves(*r));
    m.m_showTemp = false;
    EXPECT_FALSE(m.ScrollBy(1));
    EXPECT_EQ(m.m_position, 0);
}

// ---- Read-outs ------------------------------------------------------------------------------

TEST(ChartTip, TimeAndValuesOfThePointWithTheirUnits) {
    // Blocks of five readings (1000 in view). Flat readings keep a block's first and last, so
    // the points are readings 0, 4, 5, 9, ...; the humidity peak at reading 2 makes the
    // humidity curve's point 0 reading 2, and the missing temperature at reading 8 makes the
    // temperature curve's point 3 reading 8 (the humidity's is 9).
    const struct {
        const char* what;
        bool fahrenheit, showTemp, showHumi;
        int point;
        // When both curves' point is the same reading the tip takes one line, otherwise one line
        // per curve; a missing temperature of -1000 shows its time only. Point 1 is reading 4,
        // four minutes after the first.
        QString tip;
    } cases[] = {
        {"one reading", false, true, true, 1, u"2024-3-5 08:11   20.00\u00B0C   50.00%RH"_qs},
        {"fahrenheit", true, true, true, 1, u"2024-3-5 08:11   68.00\u00B0F   50.00%RH"_qs},
        {"two readings", false, true, true, 0,
         u"2024-3-5 08:07   20.00\u00B0C\n2024-3-5 08:09   70.00%RH"_qs},
        {"temperature", false, true, false, 0, u"2024-3-5 08:07   20.00\u00B0C"_qs},
        {"humidity", false, false, true, 0, u"2024-3-5 08:09   70.00%RH"_qs},
        {"missing", false, true, true, 3, u"2024-3-5 08:15\n2024-3-5 08:16   50.00%RH"_qs},
        {"no such point", false, true, true, 100000, QString()},
        {"before the first", false, true, true, -1, QString()},
    };
    for (const auto& c : cases) {
        LanguageScope scope(kLanguageEnglish, c.fahrenheit);
        auto r = MakeRecording({.kind = kKindTempHumi,
                                .count = 1000,
                                .temp = [](int i) { return i == 8 ? -1000.0f : 20.0f; },
                                .humi = [](int i) { return i == 2 ? 70.0f : 50.0f; }});
        ChartModel m;
        m.Refresh(*r);
        ASSERT_TRUE(m.PrepareCurves(*r));
        // 1000 readings in view at factor 1 make blocks of five.
        ASSERT_EQ(m.m_stride, 5);
        m.m_showTemp = c.showTemp;
        m.m_showHumi = c.showHumi;
        EXPECT_EQ(PointTipText(m, *r, c.point), c.tip) << c.what;
    }
}

TEST(ChartReadout, TimeAndValueOfTheSelectedReadings) {
    const struct {
        const char* what;
        bool fahrenheit;
        float temp;
        bool timeSet;
        bool showTemp;
        QString temperature, humidity;
    } cases[] = {
        {"celsius", false, 20.5f, true, true, "2024-3-5 08:09   20.50", "2024-3-5 08:09   55.25"},
        {"fahrenheit", true, 20.5f, true, true, "2024-3-5 08:09   68.90", "2024-3-5 08:09   55.25"},
        {"missing", false, -1000.0f, true, true, "2024-3-5 08:09", "2024-3-5 08:09   55.25"},
        {"beyond", false, 1000.0f, true, true, "2024-3-5 08:09", "2024-3-5 08:09   55.25"},
        {"just inside", false, -999.99f, true, true, "2024-3-5 08:09   -999.99",
         "2024-3-5 08:09   55.25"},
        {"no time", false, 20.5f, false, true, "   20.50", "   55.25"},
        {"temperature hidden", false, 20.5f, true, false, "", "2024-3-5 08:09   55.25"},
    };
    for (const auto& c : cases) {
        LanguageScope scope(kLanguageEnglish, c.fahrenheit);
        auto r = MakeRecording({.kind = kKindTempHumi,
                                .count = 5,
                                .temp = [&](int) { return c.temp; },
                                .humi = [](int) { return 55.25f; }});
        // Clears reading 2's time, the one selected below.
        if (!c.timeSet) r->m_times[2] = 0;
        ChartModel m;
        m.Refresh(*r);
        m.m_showTemp = c.showTemp;
        // Set directly: the read-outs follow m_reading without any click.
        m.m_reading = 2;
        const ChartReadout out = ReadoutTexts(m, *r);
        EXPECT_EQ(out.temperature, c.temperature) << c.what;
        EXPECT_EQ(out.humidity, c.humidity) << c.what;
    }

    auto none = MakeRecording({.kind = kKindTempHumi, .count = 0});
    ChartModel m;
    m.Refresh(*none);
    const ChartReadout out = ReadoutTexts(m, *none);
    EXPECT_TRUE(out.temperature.isEmpty());
    EXPECT_TRUE(out.humidity.isEmpty());
}

// ---- Drawing --------------------------------------------------------------------------------

TEST(ChartDrawing, NoReadingsOnlyBackgroundsAndGrid) {
    // With no readings only black, lavender and grid pixels may appear.
    auto r = MakeRecording({.kind = kKindTempHumi, .count = 0});
    ChartModel m;
    m.Refresh(*r);
    const QImage image = Render(m, *r);
    EXPECT_EQ(image.size(), QSize(550, 250));
    int others = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c != Qt::black && c != kLavender && c != kGrid) ++others;
        }
    EXPECT_EQ(others, 0);
    EXPECT_EQ(image.pixelColor(30, 10), kLavender);
    EXPECT_EQ(image.pixelColor(300, 10), QColor(Qt::black));
    // Nine grid lines; five reach into the label area.
    for (int y = 25; y <= 225; y += 25) EXPECT_EQ(image.pixelColor(300, y), kGrid) << y;
    for (int y = 25; y <= 225; y += 50) EXPECT_EQ(image.pixelColor(57, y), kGrid) << y;
    EXPECT_EQ(image.pixelColor(57, 50), kLavender);
}

TEST(ChartDrawing, CurvesCursorAndLabelsInTheirColours) {
    auto r = MakeRecording({.kind = kKindTempHumi, .count = 100, .temp = Rising, .humi = [](int i) {
                                return 80.0f - 0.3f * float(i);
                            }});
    ChartModel m;
    m.Refresh(*r);
    // Column(30, 100) is 60 + 14670/99 = 208, which selects point 30.
    m.m_click = QPoint(Column(30, 100), 100);
    QImage image = Render(m, *r);
    const QRect plot = PlotArea(m);
    const QRect labels(0, 0, 59, 250);
    EXPECT_GT(CountColour(image, plot, kRed), 100);
    EXPECT_GT(CountColour(image, plot, kYellow), 100);
    EXPECT_EQ(m.m_selected, 30);
    // The cursor is a column of its own colour from row 5 down.
    EXPECT_GT(CountColour(image, QRect(Column(30, 100), 5, 1, 235), kCursor), 20);
    const int redLabels = CountColour(image, labels, kRed);
    EXPECT_GT(redLabels, 20);

    m.m_showHumi = false;
    image = Render(m, *r);
    EXPECT_EQ(CountColour(image, plot, kYellow), 0);
    EXPECT_GT(CountColour(image, plot, kRed), 100);

    m.m_showTemp = false;
    image = Render(m, *r);
    EXPECT_EQ(CountColour(image, plot, kRed), 0);
    // Hiding temperature also takes its labels away.
    EXPECT_EQ(CountColour(image, labels, kRed), 0);
}

TEST(ChartDrawing, FahrenheitChangesTheLabelsNotTheCurve) {
    auto r = MakeRecording({.count = 100, .temp = Rising});
    // Both limits lie inside the range, so their lines fall in the compared rows.
    r->m_tempUpper = 8;
    r->m_tempLower = 2;
    r->m_tempAlarmOn = true;
    QImage images[2];
    for (bool fahrenheit : {false, true}) {
        LanguageScope scope(kLanguageEnglish, fahrenheit);
        ChartModel m;
        images[fahrenheit] = Render(m, *r);
    }
    const QRect plot(60, 0, 490, 230);  // above the first reading's number
    EXPECT_EQ(images[0].copy(plot), images[1].copy(plot));
    EXPECT_NE(images[0].copy(0, 0, 59, 250), images[1].copy(0, 0, 59, 250));
}

TEST(ChartGeometry, LengthsFollowTheirOwnFactor) {
    // Horizontal lengths by sx, vertical ones by sy; the value lines truncated.
    const struct {
        float sx, sy;
        float W, H, X0, PW, tickX, G, top, range;
        int yB, yT, capacity;
    } cases[] = {
        {1.0f, 1.0f, 550, 250, 60, 490, 55, 50, 50, 200, 225, 25, 495},
        {2.0f, 2.0f, 1100, 500, 120, 980, 110, 100, 100, 400, 450, 50, 990},
        // The classic factor 1.35 on a page whose font is 7 pixels a unit wide, not 6.
        {1.575f, 1.35f, 866.25f, 337.5f, 94.5f, 771.75f, 86.625f, 67.5f, 67.5f, 270, 303, 33, 779},
        {0.5f, 0.5f, 275, 125, 30, 245, 27.5f, 25, 25, 100, 112, 12, 249},
    };
    for (const auto& c : cases) {
        const ChartGeometry g = ChartGeometry::ForScale(c.sx, c.sy);
        SCOPED_TRACE(testing::Message() << c.sx << " x " << c.sy);
        EXPECT_FLOAT_EQ(g.W, c.W);
        EXPECT_FLOAT_EQ(g.H, c.H);
        EXPECT_FLOAT_EQ(g.X0, c.X0);
        EXPECT_FLOAT_EQ(g.PW, c.PW);
        EXPECT_FLOAT_EQ(g.tickX, c.tickX);
        EXPECT_FLOAT_EQ(g.G, c.G);
        EXPECT_FLOAT_EQ(g.top, c.top);
        EXPECT_FLOAT_EQ(g.range, c.range);
        EXPECT_EQ(g.yB, c.yB);
        EXPECT_EQ(g.yT, c.yT);
        EXPECT_EQ(g.capacity, c.capacity);
    }
}

TEST(ChartDrawing, ScaledSurface) {
    auto r = MakeRecording({.count = 60000, .temp = [](int i) { return float(i % 500); }});
    ChartModel m;
    m.Rescale(2.0f);
    const ChartGeometry& g = m.Geometry();
    EXPECT_EQ(g.yB, 450);
    EXPECT_EQ(g.yT, 50);
    EXPECT_EQ(g.capacity, 990);
    const QImage image = Render(m, *r);
    EXPECT_EQ(image.size(), QSize(1100, 500));
    // At factor 2 the last column is 120 + 980 - 1.
    EXPECT_EQ(m.m_tempPoints[m.m_points - 1].x(), 1099);  // the plot's last column
    EXPECT_GT(CountColour(image, QRect(121, 1, 977, 498), kRed), 900);
    // Column 60 now lies in the 120-column label area.
    EXPECT_EQ(image.pixelColor(60, 20), kLavender);
}

// ---- The page -------------------------------------------------------------------------------

template <typename T>
T* ControlOf(const QWidget& page, int id) {
    // Controls are found by an object name equal to their decimal id.
    return page.findChild<T*>(QString::number(id));
}

TEST(ChartPage, TenControlsByTheirIds) {
    auto r = NewRecording();
    CDataModelView page(*r);
    const struct {
        int id;
        const char* className;
    } cases[] = {
        {1028, "QCheckBox"}, {1029, "QCheckBox"},   {1030, "QLineEdit"},   {1031, "QLineEdit"},
        {1032, "QSlider"},   {1033, "QPushButton"}, {1034, "QPushButton"}, {1035, "QCheckBox"},
        {1036, "QLabel"},    {1037, "QLabel"},
    };
    for (const auto& c : cases) {
        QWidget* control = ControlOf<QWidget>(page, c.id);
        ASSERT_NE(control, nullptr) << c.id;
        EXPECT_TRUE(control->inherits(c.className)) << c.id;
        EXPECT_EQ(page.Control(c.id), control) << c.id;
    }
    // Before any Refresh both curve check boxes are disabled, and the read-outs are read-only and
    // disabled.
    EXPECT_FALSE(ControlOf<QWidget>(page, 1028)->isEnabled());
    EXPECT_FALSE(ControlOf<QWidget>(page, 1029)->isEnabled());
    for (int id : {1030, 1031}) {
        EXPECT_TRUE(ControlOf<QLineEdit>(page, id)->isReadOnly());
        EXPECT_FALSE(ControlOf<QLineEdit>(page, id)->isEnabled());
    }
    EXPECT_EQ(ControlOf<QCheckBox>(page, 1035)->text(), LoadText(41));
    EXPECT_FALSE(ControlOf<QPushButton>(page, 1033)->icon().isNull());
    EXPECT_FALSE(ControlOf<QPushButton>(page, 1034)->icon().isNull());
    EXPECT_EQ(ControlOf<QLabel>(page, 1036)->text(), g_tempUnit);
    EXPECT_TRUE(ControlOf<QLabel>(page, 1037)->text().isEmpty());
}

TEST(ChartPage, RefreshFollowsTheKind) {
    const struct {
        int kind;
        bool humidity;
    } cases[] = {{kKindTemp, false}, {kKindTempShort, false}, {kKindTempHumi, true}};
    for (const auto& c : cases) {
        LanguageScope scope(kLanguageEnglish, true);
        // With Fahrenheit on, the first reading, 0 °C, reads 32.00, and the slider's maximum is
        // the last reading, 39.
        auto r = MakeRecording({.kind = c.kind, .count = 40, .temp = Rising});
        CDataModelView page(*r);
        page.Refresh();
        auto* temp = ControlOf<QCheckBox>(page, 1028);
        auto* humi = ControlOf<QCheckBox>(page, 1029);
        EXPECT_TRUE(temp->isEnabled() && temp->isChecked()) << c.kind;
        // Only the temperature and humidity kind enables and checks the humidity box.
        EXPECT_EQ(humi->isEnabled(), c.humidity) << c.kind;
        EXPECT_EQ(humi->isChecked(), c.humidity) << c.kind;
        EXPECT_EQ(page.Model().m_showHumi, c.humidity) << c.kind;
        EXPECT_EQ(ControlOf<QLabel>(page, 1036)->text(), g_unitF);
        EXPECT_EQ(ControlOf<QLabel>(page, 1037)->text(), c.humidity ? g_unitRH : QString());
        EXPECT_EQ(ControlOf<QSlider>(page, 1032)->maximum(), 39);
        EXPECT_EQ(ControlOf<QLineEdit>(page, 1030)->text(), "2024-3-5 08:07   32.00");

        auto colour = [&](int id) {
            return ControlOf<QLabel>(page, id)->palette().color(QPalette::WindowText);
        };
        EXPECT_EQ(colour(1036), QColor(230, 0, 0));
        EXPECT_EQ(colour(1037), QColor(245, 170, 20));
        // Switching temperature off changes the colours of both unit labels and clears the
        // temperature read-out.
        temp->click();
        EXPECT_FALSE(page.Model().m_showTemp);
        EXPECT_NE(colour(1036), QColor(230, 0, 0));
        EXPECT_NE(colour(1037), QColor(245, 170, 20));
        EXPECT_TRUE(ControlOf<QLineEdit>(page, 1030)->text().isEmpty());
    }
}

TEST(ChartPage, RefreshResetsZoomAndScrollButKeepsScaling) {
    auto r = MakeRecording({.count = 1000, .temp = Rising});
    CDataModelView page(*r);
    page.Refresh();
    auto* slider = ControlOf<QSlider>(page, 1032);
    // Moving the slider scrolls the model. Button 1033 zooms in and 1034 out, so two ins and one
    // out leave zoom 2; 1035 switches fitting on.
    slider->setValue(300);
    EXPECT_EQ(page.Model().m_position, 300);
    EXPECT_EQ(page.Model().m_tempIndex[0], 300);
    ControlOf<QPushButton>(page, 1033)->click();
    ControlOf<QPushButton>(page, 1033)->click();
    ControlOf<QPushButton>(page, 1034)->click();
    EXPECT_EQ(page.Model().m_zoom, 2);
    ControlOf<QCheckBox>(page, 1035)->click();
    EXPECT_TRUE(page.Model().m_scaling);

    // Refresh resets zoom and position but keeps fitting and the thumb, which then no longer
    // matches the position.
    page.Refresh();
    EXPECT_EQ(page.Model().m_zoom, 1);
    EXPECT_EQ(page.Model().m_position, 0);
    EXPECT_TRUE(page.Model().m_scaling);
    EXPECT_EQ(slider->value(), 300);  // the thumb stays

    // A shorter recording pulls the thumb into the new range, which is no scroll.
    r->m_count = r->m_shownCount = 100;
    page.Refresh();
    // The slider's own clamping moves the thumb to 99 without scrolling the model.
    EXPECT_EQ(slider->maximum(), 99);
    EXPECT_EQ(page.Model().m_position, 0);

    // With both curves off the slider no longer scrolls.
    ControlOf<QCheckBox>(page, 1028)->click();
    slider->setValue(500);
    EXPECT_EQ(page.Model().m_position, 0);
}

// Sends a press only, with no release; the page acts on the press.
void Click(QWidget& page, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, at, page.mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&page, &press);
}

TEST(ChartPage, ClickMovesTheCursorOnlyInsideThePlot) {
    LanguageScope scope(kLanguageEnglish, false);
    auto r = MakeRecording({.count = 100, .temp = Rising});
    CDataModelView page(*r);
    page.Refresh();
    const QImage before = page.Surface();
    const QString readout = ControlOf<QLineEdit>(page, 1030)->text();
    EXPECT_EQ(readout, "2024-3-5 08:07   0.00");

    const ChartGeometry& g = page.Model().Geometry();
    // Left of the plot and above the chart's top row: neither is taken.
    Click(page, QPoint(int(g.X0) - 1, 150));
    Click(page, QPoint(200, int(g.top) - 1));
    EXPECT_EQ(page.Model().m_click, QPoint(0, 0));
    EXPECT_EQ(page.Surface(), before);
    EXPECT_EQ(ControlOf<QLineEdit>(page, 1030)->text(), readout);

    Click(page, QPoint(page.Model().ReadingX(50), 150));
    EXPECT_EQ(page.Model().m_reading, 50);
    // Reading 50 is 50 minutes after the first, with the value 5.00.
    EXPECT_EQ(ControlOf<QLineEdit>(page, 1030)->text(), "2024-3-5 08:57   5.00");
    EXPECT_NE(page.Surface(), before);
}

// As the page's parent window it records every key that the page lets pass up.
class KeySpy : public QWidget {
  public:
    std::vector<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

TEST(ChartPage, EnterAndEscapeStayOnThePage) {
    auto r = MakeRecording({.count = 100, .temp = Rising});
    KeySpy window;
    auto* page = new CDataModelView(*r, &window);
    page->Refresh();
    const struct {
        int id;
        int key;
        int zoom;      // afterwards
        bool reaches;  // the window sees the key
    } cases[] = {
        {1028, Qt::Key_Return, 1, false}, {1032, Qt::Key_Enter, 1, false},
        {1035, Qt::Key_Escape, 1, false}, {1033, Qt::Key_Escape, 1, false},
        {1033, Qt::Key_Return, 2, false}, {1034, Qt::Key_Enter, 1, false},
        {1028, Qt::Key_F5, 1, true},
    };
    for (const auto& c : cases) {
        window.keys.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(ControlOf<QWidget>(*page, c.id), &press);
        EXPECT_EQ(page->Model().m_zoom, c.zoom) << c.id << " key " << c.key;
        EXPECT_EQ(!window.keys.empty(), c.reaches) << c.id << " key " << c.key;
    }
}

TEST(ChartPage, PaintCopiesTheChartBelowTheControls) {
    auto r = MakeRecording({.count = 100, .temp = Rising});
    CDataModelView page(*r);
    page.Refresh();
    // grab renders the page; the chart's rows in it start at the model's top.
    const QImage shown = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(shown.height(), 300);
    // Rows clear of the controls above and below the chart.
    const int top = int(page.Model().Geometry().top);
    EXPECT_EQ(shown.copy(0, top + 10, 550, 220), page.Surface().copy(0, 10, 550, 220));
    EXPECT_EQ(shown.pixelColor(30, top + 10), kLavender);
}

TEST(ChartPage, RescaleScalesControlsFontsAndSurface) {
    auto r = MakeRecording({.count = 100, .temp = Rising});
    CDataModelView page(*r);
    QWidget* slider = ControlOf<QWidget>(page, 1032);
    const QRect before = slider->geometry();
    const int fontBefore = QFontInfo(slider->font()).pixelSize();
    // Doubles the page's factor; the chart's lengths also follow the dialog units of its font.
    page.Rescale(2.0f, 10, 20);
    page.Refresh();
    // The chart's lengths go by the page's dialog units as well as by the factor.
    const UnitRatio units = UnitRatioOf(BaseUnitsOf(DialogFont()));
    const ChartGeometry& g = page.Model().Geometry();
    EXPECT_FLOAT_EQ(g.sx, 2.0f * units.x);
    EXPECT_FLOAT_EQ(g.sy, 2.0f * units.y);
    EXPECT_EQ(page.Surface().size(), QSize(int(g.W), int(g.H)));
    EXPECT_NEAR(g.W, 1100.0f * units.x, 0.01f);
    EXPECT_NEAR(slider->geometry().center().x(), 2 * before.center().x(), 3);
    EXPECT_NEAR(slider->geometry().center().y(), 2 * before.center().y(), 3);
    EXPECT_NEAR(slider->width(), 2 * before.width(), 3);
    EXPECT_NEAR(QFontInfo(slider->font()).pixelSize(), 2 * fontBefore, 2);
    // 100 readings in view make the step the plot width divided by 100, truncated.
    EXPECT_EQ(page.Model().m_step, int(g.PW / 100.0f));

    // Clicks follow the scaled plot: X0 .. W across, the surface's rows down.
    Click(page, QPoint(int(g.X0) - 1, 200));
    EXPECT_EQ(page.Model().m_click, QPoint(0, 0));
    // A row near the chart's bottom still counts, so clicks map from the chart's top down over its
    // whole height.
    Click(page, QPoint(page.Model().ReadingX(20), int(g.top + g.H) - 10));
    EXPECT_EQ(page.Model().m_reading, 20);
}

TEST(ChartPage, PlotMeetsTheSliderAndStaysBetweenTheControls) {
    // As on the classic dialog font: the plot ends where the slider ends, below the read-outs
    // and above the slider, at every factor of the window.
    for (float scale : {1.0f, 1.152f, 1.35f, 1.62f}) {
        SCOPED_TRACE(scale);
        auto r = MakeRecording({.count = 100, .temp = Rising});
        CDataModelView page(*r);
        page.Rescale(scale, 0, 0);
        const ChartGeometry& g = page.Model().Geometry();
        const QRect chart(QPoint(0, int(g.top)), QSize(int(g.W), int(g.H)));
        const QRect slider = ControlOf<QWidget>(page, 1032)->geometry();
        // Within about 3 pixels per factor, the plot's right edge matches the slider's; the chart
        // sits above the slider and below both read-outs.
        EXPECT_NEAR(chart.right(), slider.right(), 3.0 * scale);
        EXPECT_LE(chart.bottom(), slider.top() + 1);
        for (int id : {1030, 1031})
            EXPECT_LE(ControlOf<QWidget>(page, id)->geometry().bottom(), chart.top());
        // The temperature check box sits over the plot's left edge.
        EXPECT_NEAR(ControlOf<QWidget>(page, 1028)->geometry().left(), g.X0, 3.0 * scale);
    }
}

// Only the angle delta is set; the pixel delta stays empty.
void Wheel(QWidget& page, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers = {}) {
    QWheelEvent wheel(at, page.mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&page, &wheel);
}

TEST(ChartPage, WheelScrollsAndCtrlWheelZooms) {
    auto r = MakeRecording({.count = 1000, .temp = Rising});
    CDataModelView page(*r);
    page.Refresh();
    auto* slider = ControlOf<QSlider>(page, 1032);
    const ChartGeometry& g = page.Model().Geometry();
    const QPoint onChart(int(g.X0) + 100, int(g.top + g.H / 2));
    // Each full notch scrolls a tenth of the view, 100 readings at zoom 1; down and swipes left go
    // later.
    const int notch = QWheelEvent::DefaultDeltasPerStep;
    const struct {
        const char* what;
        QPoint at;
        QPoint angle;
        Qt::KeyboardModifiers modifiers;
        int position, zoom;  // afterwards
    } steps[] = {
        {"down: later", onChart, {0, -notch}, {}, 100, 1},
        {"two down", onChart, {0, -2 * notch}, {}, 300, 1},
        {"up: earlier", onChart, {0, notch}, {}, 200, 1},
        {"swipe left: later", onChart, {-notch, 0}, {}, 300, 1},
        {"half a notch", onChart, {0, -notch / 2}, {}, 300, 1},
        {"the other half", onChart, {0, -notch / 2}, {}, 400, 1},
        {"over the read-outs", QPoint(int(g.X0) + 100, 5), {0, -notch}, {}, 400, 1},
        {"ctrl up: zoom in", onChart, {0, notch}, Qt::ControlModifier, 400, 2},
        {"down zoomed: a tenth of 500", onChart, {0, -notch}, {}, 450, 2},
        {"ctrl two up", onChart, {0, 2 * notch}, Qt::ControlModifier, 450, 8},
        {"ctrl down: zoom out", onChart, {0, -notch}, Qt::ControlModifier, 450, 4},
        {"far up: the first reading", onChart, {0, 40 * notch}, {}, 0, 4},
    };
    for (const auto& step : steps) {
        Wheel(page, step.at, step.angle, step.modifiers);
        EXPECT_EQ(page.Model().m_position, step.position) << step.what;
        EXPECT_EQ(page.Model().m_zoom, step.zoom) << step.what;
        // The thumb goes along, and the chart shows the new view.
        EXPECT_EQ(slider->value(), step.position) << step.what;
        EXPECT_EQ(page.Model().m_tempIndex[0], step.position) << step.what;
    }
}

TEST(ChartPage, TooltipShowsTheReadingUnderThePointer) {
    LanguageScope scope(kLanguageEnglish, false);
    auto r = MakeRecording({.kind = kKindTempHumi, .count = 100, .temp = Rising});
    CDataModelView page(*r);
    page.Refresh();
    page.show();
    const ChartGeometry& g = page.Model().Geometry();
    const int y = int(g.top + g.H / 2);
    // A help event stands for the pointer resting; the text is taken only when the page accepted
    // it and a tip is showing.
    auto hover = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, page.mapToGlobal(at));
        QApplication::sendEvent(&page, &help);
        // The page ignores a rest where it has nothing to say; an old tip then fades away.
        return help.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(hover(QPoint(page.Model().ReadingX(50), y)),
              u"2024-3-5 08:57   5.00\u00B0C   50.00%RH"_qs);
    // One pixel past reading 3's column is still nearest reading 3, seven minutes after reading 0
    // at 08:07.
    EXPECT_EQ(hover(QPoint(page.Model().ReadingX(3) + 1, y)),
              u"2024-3-5 08:10   0.30\u00B0C   50.00%RH"_qs);
    // Resting on the page off the plot, or with both curves off, shows nothing.
    EXPECT_EQ(hover(QPoint(int(g.X0) - 5, y)), QString());
    ControlOf<QCheckBox>(page, 1028)->click();
    ControlOf<QCheckBox>(page, 1029)->click();
    EXPECT_EQ(hover(QPoint(page.Model().ReadingX(50), y)), QString());
    // Hovering selects nothing.
    EXPECT_EQ(page.Model().m_reading, 0);
}

}  // namespace
