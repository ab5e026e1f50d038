#include "views/chart_model.h"

#include <algorithm>
#include <cmath>

#include "recording/number_text.h"
#include "recording/units.h"

namespace {

// Far enough outside any surface to be invisible, near enough for a painter's coordinates.
constexpr double kFarPixels = 1.0e6;

int MiddleLine(const ChartGeometry& g) {
    return (g.yB + g.yT) / 2;
}

// Statistics of a file or a logger can be anything; a scale that is not a number is treated as
// flat rather than turned into pixel coordinates.
ValueScale MakeScale(float low, float high, float range) {
    ValueScale scale;
    scale.base = std::isfinite(low) ? double(low) : 0.0;
    const double perPixel = (double(high) - double(low)) / double(range);
    scale.perPixel = std::isfinite(perPixel) ? perPixel : 0.0;
    return scale;
}

// Unclamped y of a value; on a flat scale there is nothing to spread, so the base value sits on
// the middle line and any other value lies beyond the range on its own side.
double RawY(double value, const ValueScale& scale, const ChartGeometry& g) {
    if (scale.perPixel == 0.0) {
        if (value > scale.base) return -kFarPixels;
        if (value < scale.base) return kFarPixels;
        return MiddleLine(g);
    }
    return double(g.yB) - (value - scale.base) / scale.perPixel;
}

int PixelY(double value, const ValueScale& scale, const ChartGeometry& g) {
    const double y = RawY(value, scale, g);
    if (std::isnan(y)) return MiddleLine(g);
    return int(std::clamp(y, -kFarPixels, kFarPixels));
}

int CurveY(float value, const ValueScale& scale, const ChartGeometry& g) {
    // A flat axis draws the whole curve on the middle line, even where the delivered
    // statistics disagree with the readings.
    if (scale.perPixel == 0.0) return MiddleLine(g);
    return PixelY(value, scale, g);
}

// Limit lines outside the range are kept just outside it, so that they still show.
int LimitY(float limit, const ValueScale& scale, const ChartGeometry& g) {
    const int y = PixelY(limit, scale, g);
    if (y < g.yT) return g.yT - 5;
    if (y > g.yB) return g.yB + 5;
    return y;
}

QString ReadoutText(const CRecording& r, int reading, const float* values, bool fahrenheit) {
    if (reading < 0 || reading >= kMaxReadings) return {};
    QString text;
    LocalFields fields;
    const time64 time = r.m_times[reading];
    if (time != 0 && BreakDownLocalTime(time, fields)) text = DateTimeText(fields);
    const float v = values[reading];
    if (v > kMissingReading && v < 1000.0f)
        text += QStringLiteral("   ") + FixedText(fahrenheit ? CelsiusToFahrenheit(v) : double(v));
    return text;
}

}  // namespace

ChartGeometry ChartGeometry::ForScale(float s) {
    ChartGeometry g;
    g.s = s;
    g.W = 550.0f * s;
    g.H = 250.0f * s;
    g.X0 = 60.0f * s;
    g.PW = 490.0f * s;
    g.tickX = 55.0f * s;
    g.G = 50.0f * s;
    g.top = 50.0f * s;
    g.range = 200.0f * s;
    g.yB = int(225.0f * s);
    g.yT = int(25.0f * s);
    // At full density a block adds two points while fewer than PW + 2 are stored, so the
    // last pair may end one past that limit; small factors need that more than 495s.
    g.capacity = std::max(int(495.0f * s), int(g.PW + 2.0f) + 2);
    return g;
}

BlockExtremeIndices BlockExtremes(const CRecording& r, int start, int stride, int n) {
    BlockExtremeIndices e{start, start, start, start};
    const int end =
        int(std::min({(long long)n, (long long)start + stride, (long long)kMaxReadings}));
    if (start < 0 || start >= end) return e;
    const float* temps = r.m_series.get();
    const float* humis = r.m_humis.get();
    float tMax = temps[start], tMin = tMax, hMax = humis[start], hMin = hMax;
    for (int i = start + 1; i < end; ++i) {
        const float t = temps[i];
        if (t > tMax) tMax = t, e.tempMax = i;
        if (t <= tMin) tMin = t, e.tempMin = i;
        const float h = humis[i];
        if (h > hMax) hMax = h, e.humiMax = i;
        if (h <= hMin) hMin = h, e.humiMin = i;
    }
    return e;
}

ChartModel::ChartModel() {
    Rescale(1.0f);
}

void ChartModel::Rescale(float scale) {
    if (!(scale > 0.0f)) scale = 1.0f;
    m_geo = ChartGeometry::ForScale(std::min(scale, 100.0f));
    const size_t capacity = size_t(m_geo.capacity);
    m_tempIndex.assign(capacity, 0);
    m_humiIndex.assign(capacity, 0);
    m_tempPoints.assign(capacity, QPoint());
    m_humiPoints.assign(capacity, QPoint());
    m_points = 0;
}

void ChartModel::Refresh(const CRecording& r) {
    m_showTemp = true;
    m_showHumi = KindInfo(r.m_kind).humidity;
    m_zoom = 1;
    m_position = 0;
    m_selected = 0;
    m_tempReading = 0;
    m_humiReading = 0;
}

bool ChartModel::PrepareCurves(const CRecording& r) {
    const int n = std::clamp(r.m_shownCount, 0, kMaxReadings);
    m_n = n;
    m_points = 0;
    if (n < 1) return false;
    // The slider keeps its thumb when a shorter recording arrives; show its last reading then.
    m_position = std::clamp(m_position, 0, n - 1);

    const ChartGeometry& g = m_geo;
    const int inView = n / std::max(m_zoom, 1);
    if (g.PW > float(inView)) {
        m_stride = 2;
        m_step = inView < 1 ? 1 : int(g.PW / float(inView));
    } else {
        // Any stride beyond the readings makes one block; the bound only keeps it an int.
        m_stride = int(std::min(2.0f * float(inView) / g.PW + 1.0f, float(kMaxReadings)));
        m_step = 1;
    }

    // Each block adds its maximum and minimum in time order, or one point when they coincide.
    const int limit = int(g.PW / float(m_step) + 2.0f);
    int k = 0;
    for (int b = m_position; b < n && k < limit && k + 1 < g.capacity; b += m_stride) {
        const BlockExtremeIndices e = BlockExtremes(r, b, m_stride, n);
        const bool tempPair = e.tempMax != e.tempMin;
        if (tempPair) {
            m_tempIndex[k] = std::min(e.tempMax, e.tempMin);
            m_tempIndex[k + 1] = std::max(e.tempMax, e.tempMin);
        } else {
            m_tempIndex[k] = e.tempMax;
        }
        // Humidity follows the temperature's point count: its second point survives only
        // when the temperature also needed two.
        if (e.humiMax != e.humiMin) {
            m_humiIndex[k] = std::min(e.humiMax, e.humiMin);
            m_humiIndex[k + 1] = std::max(e.humiMax, e.humiMin);
        } else {
            m_humiIndex[k] = e.humiMax;
            if (tempPair) m_humiIndex[k + 1] = e.humiMax;
        }
        k += tempPair ? 2 : 1;
    }
    m_points = k;

    const float* temps = r.m_series.get();
    const float* humis = r.m_humis.get();
    float tMin = temps[m_tempIndex[0]], tMax = tMin;
    float hMin = humis[m_humiIndex[0]], hMax = hMin;
    for (int j = 0; j < k; ++j) {
        const float t = temps[m_tempIndex[j]];
        const float h = humis[m_humiIndex[j]];
        tMin = std::min(tMin, t);
        tMax = std::max(tMax, t);
        hMin = std::min(hMin, h);
        hMax = std::max(hMax, h);
    }

    if (m_scaling) {
        m_tempScale = MakeScale(tMin, tMax, g.range);
        m_humiScale = MakeScale(hMin, hMax, g.range);
    } else {
        m_tempScale = MakeScale(r.m_evalMin, r.m_evalMax, g.range);
        m_humiScale = MakeScale(r.m_humiMin, r.m_humiMax, g.range);
    }

    for (int j = 0; j < k; ++j) {
        const int x = int(float(j * m_step) + g.X0);
        m_tempPoints[j] = QPoint(x, CurveY(temps[m_tempIndex[j]], m_tempScale, g));
        m_humiPoints[j] = QPoint(x, CurveY(humis[m_humiIndex[j]], m_humiScale, g));
    }

    for (int t = 0; t < 5; ++t) {
        m_tempTicks[t] = m_tempScale.base + t * double(g.G) * m_tempScale.perPixel;
        m_humiTicks[t] = m_humiScale.base + t * double(g.G) * m_humiScale.perPixel;
    }

    m_tempUpperY = LimitY(r.m_tempUpper, m_tempScale, g);
    m_tempLowerY = LimitY(r.m_tempLower, m_tempScale, g);
    m_humiUpperY = LimitY(r.m_humiUpper, m_humiScale, g);
    m_humiLowerY = LimitY(r.m_humiLower, m_humiScale, g);
    return true;
}

void ChartModel::UpdateSelection() {
    if (!AnyCurveShown() || m_points < 1) return;
    const float at = (float(m_click.x()) - m_geo.X0) / float(m_step);
    int i = int(std::clamp(at, -1.0f, float(m_points)));
    if (at - float(i) > 0.5f) ++i;
    i = std::max(std::min(i, m_points - 1), 0);
    m_selected = i;
    m_tempReading = m_tempIndex[i];
    m_humiReading = m_humiIndex[i];
}

void ChartModel::ZoomIn() {
    if (!AnyCurveShown()) return;
    m_zoom = std::min(m_zoom, kMaxReadings) * 2;
    if (m_zoom >= m_n) m_zoom = m_n;
    if (m_zoom < 1) m_zoom = 1;
}

void ChartModel::ZoomOut() {
    if (!AnyCurveShown()) return;
    m_zoom /= 2;
    if (m_zoom >= m_n) m_zoom = m_n;
    if (m_zoom < 1) m_zoom = 1;
}

bool ChartModel::ScrollTo(int position) {
    if (!AnyCurveShown()) return false;
    m_position = std::max(position, 0);
    return true;
}

bool ChartModel::ClickAt(const QPoint& page, const CRecording& r) {
    const float s = m_geo.s;
    const float x = float(page.x());
    const float y = float(page.y());
    if (x < 60.0f * s || x > 550.0f * s || y < 50.0f * s || y > 300.0f * s) return false;
    m_click = page;
    return AnyCurveShown() && r.m_count == r.m_shownCount;
}

ChartReadout ReadoutTexts(const ChartModel& model, const CRecording& r) {
    ChartReadout out;
    if (r.m_shownCount <= 0) return out;
    if (model.m_showTemp)
        out.temperature =
            ReadoutText(r, model.m_tempReading, r.m_series.get(), IsFahrenheitShown());
    if (model.m_showHumi)
        out.humidity = ReadoutText(r, model.m_humiReading, r.m_humis.get(), false);
    return out;
}
