#include "views/chart_model.h"

#include <QStringList>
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

bool ReadingExists(int reading) {
    return reading >= 0 && reading < kMaxReadings;
}

// The reading's time, empty while it has none.
QString TimeText(const CRecording& r, int reading) {
    LocalFields fields;
    const time64 time = r.m_times[reading];
    if (time != 0 && BreakDownLocalTime(time, fields)) return DateTimeText(fields);
    return {};
}

// The value as the read-outs show it, empty for a missing reading.
QString ValueText(const float* values, int reading, bool fahrenheit) {
    const float v = values[reading];
    if (v > kMissingReading && v < 1000.0f)
        return FixedText(fahrenheit ? CelsiusToFahrenheit(v) : double(v));
    return {};
}

QString ReadoutText(const CRecording& r, int reading, const float* values, bool fahrenheit) {
    if (!ReadingExists(reading)) return {};
    QString text = TimeText(r, reading);
    const QString value = ValueText(values, reading, fahrenheit);
    if (!value.isEmpty()) text += QStringLiteral("   ") + value;
    return text;
}

QString WithUnit(const QString& value, const QString& unit) {
    return value.isEmpty() ? value : value + unit;
}

// Parts joined by the read-outs' gap, empty parts left out.
QString Joined(const QStringList& parts) {
    QStringList shown;
    for (const QString& part : parts)
        if (!part.isEmpty()) shown << part;
    return shown.join(QStringLiteral("   "));
}

}  // namespace

ChartGeometry ChartGeometry::ForScale(float sx, float sy) {
    ChartGeometry g;
    g.sx = sx;
    g.sy = sy;
    g.W = 550.0f * sx;
    g.H = 250.0f * sy;
    g.X0 = 60.0f * sx;
    g.PW = 490.0f * sx;
    g.tickX = 55.0f * sx;
    g.G = 50.0f * sy;
    g.top = 50.0f * sy;
    g.range = 200.0f * sy;
    g.yB = int(225.0f * sy);
    g.yT = int(25.0f * sy);
    // At full density a block adds two points while fewer than PW + 2 are stored, so the
    // last pair may end one past that limit; small factors need that more than 495s.
    g.capacity = std::max(int(495.0f * sx), int(g.PW + 2.0f) + 2);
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

void ChartModel::Rescale(float sx, float sy) {
    auto bounded = [](float scale) { return scale > 0.0f ? std::min(scale, 100.0f) : 1.0f; };
    m_geo = ChartGeometry::ForScale(bounded(sx), bounded(sy));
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
    m_reading = 0;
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
    // Readings lie across the plot by their time, the first in view on its left edge and the
    // last one meant in view on its right edge: the curve spans the plot however many points
    // the thinning keeps, and a block's peak sits where it happened.
    m_inView = inView;
    m_readingPixels =
        inView > 1 ? double(g.PW - 1.0f) / double(inView - 1) : double(std::max(g.PW, 1.0f));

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
        m_tempPoints[j] =
            QPoint(ReadingX(m_tempIndex[j]), CurveY(temps[m_tempIndex[j]], m_tempScale, g));
        m_humiPoints[j] =
            QPoint(ReadingX(m_humiIndex[j]), CurveY(humis[m_humiIndex[j]], m_humiScale, g));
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

bool TickLabelled(const ValueScale& scale, int tick) {
    return scale.perPixel != 0.0 || tick == 2;
}

int ChartModel::ReadingX(int reading) const {
    // Multiplied before divided, so that the last reading meant in view lands on the last
    // column exactly.
    const double offset = double(reading) - double(m_position);
    const double x =
        m_inView > 1 ? double(m_geo.X0) + offset * double(m_geo.PW - 1.0f) / double(m_inView - 1)
                     : double(m_geo.X0) + offset * m_readingPixels;
    return int(std::clamp(x, -kFarPixels, kFarPixels));
}

const std::vector<QPoint>& ChartModel::LeadPoints() const {
    return m_showTemp || !m_showHumi ? m_tempPoints : m_humiPoints;
}

const std::vector<int>& ChartModel::LeadIndex() const {
    return m_showTemp || !m_showHumi ? m_tempIndex : m_humiIndex;
}

int ChartModel::PointReading(int point) const {
    return m_points > 0 ? LeadIndex()[size_t(std::clamp(point, 0, m_points - 1))] : 0;
}

int ChartModel::NearestPoint(int x) const {
    if (m_points < 1) return -1;
    const std::vector<QPoint>& points = LeadPoints();
    const auto end = points.begin() + m_points;
    const auto after = std::lower_bound(points.begin(), end, x,
                                        [](const QPoint& p, int at) { return p.x() < at; });
    if (after == end) return m_points - 1;
    if (after == points.begin()) return 0;
    // Of two equally near columns the earlier one, the last point of that column.
    const auto before = after - 1;
    return int((x - before->x() <= after->x() - x ? before : after) - points.begin());
}

bool ChartModel::OnPlot(const QPoint& page) const {
    const ChartGeometry& g = m_geo;
    const float x = float(page.x());
    const float y = float(page.y());
    return x >= g.X0 && x <= g.W && y >= g.top && y <= g.top + g.H;
}

int ChartModel::PointAt(const QPoint& page) const {
    if (!AnyCurveShown() || !OnPlot(page)) return -1;
    return NearestPoint(page.x());
}

void ChartModel::UpdateSelection() {
    if (!AnyCurveShown() || m_points < 1) return;
    const int i = std::max(NearestPoint(m_click.x()), 0);
    m_selected = i;
    m_reading = PointReading(i);
}

int ChartModel::PointX(int point) const {
    return m_points > 0 ? LeadPoints()[size_t(std::clamp(point, 0, m_points - 1))].x() : 0;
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

int ChartModel::ScrollStep() const {
    return std::max(1, m_n / std::max(m_zoom, 1) / 10);
}

bool ChartModel::ScrollBy(int steps) {
    if (!AnyCurveShown() || m_n < 1) return false;
    const long long moved = (long long)m_position + (long long)steps * ScrollStep();
    const int position = int(std::clamp(moved, 0LL, (long long)m_n - 1));
    if (position == m_position) return false;
    m_position = position;
    return true;
}

bool ChartModel::ClickAt(const QPoint& page, const CRecording& r) {
    if (!OnPlot(page)) return false;
    m_click = page;
    return AnyCurveShown() && r.m_count == r.m_shownCount;
}

ChartReadout ReadoutTexts(const ChartModel& model, const CRecording& r) {
    ChartReadout out;
    if (r.m_shownCount <= 0) return out;
    if (model.m_showTemp)
        out.temperature = ReadoutText(r, model.m_reading, r.m_series.get(), IsFahrenheitShown());
    if (model.m_showHumi) out.humidity = ReadoutText(r, model.m_reading, r.m_humis.get(), false);
    return out;
}

QString PointTipText(const ChartModel& model, const CRecording& r, int point) {
    if (point < 0 || point >= model.m_points) return {};
    const int temp = model.m_tempIndex[size_t(point)];
    const int humi = model.m_humiIndex[size_t(point)];
    if (!ReadingExists(temp) || !ReadingExists(humi)) return {};
    const QString tempValue =
        WithUnit(ValueText(r.m_series.get(), temp, IsFahrenheitShown()), g_tempUnit);
    const QString humiValue = WithUnit(ValueText(r.m_humis.get(), humi, false), g_unitRH);
    if (model.m_showTemp && model.m_showHumi && temp == humi)
        return Joined({TimeText(r, temp), tempValue, humiValue});
    QStringList lines;
    if (model.m_showTemp) lines << Joined({TimeText(r, temp), tempValue});
    if (model.m_showHumi) lines << Joined({TimeText(r, humi), humiValue});
    return lines.join(QLatin1Char('\n'));
}
