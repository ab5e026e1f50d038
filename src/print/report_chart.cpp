/*
 * Draws the report chart in one pass inside the given area. It first measures the label column and
 * legend band to carve out the plot, then finds each quantity's valid range and widens it to any
 * thresholds nearby. It then paints shading, grid and labels, time labels, threshold lines,
 * curves, frame and legend, in that order, so later layers lie over earlier ones. Temperature is
 * plotted in degrees C and only its labels are converted. The painter is saved at entry and
 * restored at exit, so pen, font and antialiasing changes stay inside this call.
 */
#include "print/report_chart.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "print/page_layout.h"
#include "recording/alarm_rule.h"
#include "recording/analysis_texts.h"
#include "recording/local_time.h"
#include "recording/logger_kind.h"
#include "recording/units.h"
#include "texts/own_texts.h"

QColor AboveShade() {
    return QColor(250, 200, 200);
}
QColor BelowShade() {
    return QColor(200, 218, 250);
}

namespace {

// Grid lines, value labels and time labels each come in this count, four equal steps apart.
constexpr int kLabels = 5;
// Readings per sliver of the plot before the curve is drawn as its low and high.
constexpr int kSlivers = 1200;

// Maps a value to a y position, with low at the plot's bottom and high at its top. high must
// differ from low, which AxisOver guarantees by padding.
struct Axis {
    double low = 0, high = 1;
    double At(double v, const QRectF& plot) const {
        return plot.bottom() - (v - low) / (high - low) * plot.height();
    }
};

// The values' range and the thresholds near it, padded, never flat.
Axis AxisOver(double low, double high, const std::vector<float>& thresholds) {
    // The span, at least 1, decides which thresholds count as near. For example, readings from 2
    // to 8 (span 6) take in thresholds between -10 and 20 and leave out one at 25.
    const double span = std::max(high - low, 1.0);
    for (const float t : thresholds) {
        // A threshold far off the readings would squeeze the curve flat; it is named in the
        // zone table instead.
        if (t >= low - 2 * span && t <= high + 2 * span) {
            low = std::min(low, double(t));
            high = std::max(high, double(t));
        }
    }
    // The pad is 8% of the widened range but never below 0.5, so even a single value gets an axis
    // one unit tall. For example, low = high = 5 gives an axis from 4.5 to 5.5.
    const double pad = std::max((high - low) * 0.08, 0.5);
    return {low - pad, high + pad};
}

// One curve: a polyline through the readings, or through each sliver's low and high when
// there are more readings than slivers; a missing reading or an empty sliver breaks it.
void DrawCurve(QPainter& painter, const QRectF& plot, const Axis& axis, const CRecording& r,
               const PrintSelection& sel, const float* values, time64 t0, double span) {
    // x grows in proportion to the time since t0. The caller passes a span of at least 1, so this
    // never divides by zero.
    const auto x = [&](time64 t) { return plot.left() + double(t - t0) / span * plot.width(); };
    QPainterPath path;
    bool open = false;
    // After a break, open is false, so the next point starts a new subpath and no line is drawn
    // across the gap.
    const auto point = [&](double px, double value) {
        const QPointF p(px, axis.At(value, plot));
        if (open)
            path.lineTo(p);
        else
            path.moveTo(p);
        open = true;
    };
    // Up to 2400 readings are drawn one point each. Beyond that, each run of valid readings within
    // one sliver contributes just its low and high.
    if (sel.count <= 2 * kSlivers) {
        for (int i = sel.first; i <= sel.last; ++i) {
            if (!ReadingValid(values[i])) {
                open = false;
                continue;
            }
            point(x(r.m_times[i]), values[i]);
        }
    } else {
        int sliver = -1;
        float low = 0, high = 0;
        const auto flush = [&]() {
            if (sliver < 0) return;
            // The point sits at the sliver's centre rather than at any reading's time. For
            // example, sliver 0 lies 0.5/1200 of the plot width from the left edge.
            const double px = plot.left() + (sliver + 0.5) * plot.width() / kSlivers;
            point(px, low);
            // low is drawn before high whichever came first in time, and a flat sliver gives a
            // single point.
            if (high != low) point(px, high);
        };
        for (int i = sel.first; i <= sel.last; ++i) {
            const float v = values[i];
            if (!ReadingValid(v)) {
                flush();
                sliver = -1;
                open = false;
                continue;
            }
            // The min keeps a reading at the very end of the span in the last sliver rather than
            // one past it.
            const int s = std::min(kSlivers - 1, int(double(r.m_times[i] - t0) / span * kSlivers));
            if (s != sliver) {
                flush();
                sliver = s;
                low = high = v;
            } else {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        flush();
    }
    painter.drawPath(path);
}

// The time beyond any zone's threshold, as bands over the plot: each reading beyond stands
// for its interval, and neighbouring ones join.
void DrawShading(QPainter& painter, const QRectF& plot, const CRecording& r,
                 const PrintSelection& sel, const std::vector<AlarmZone>& zones, bool humidity,
                 time64 t0, double span) {
    // Clamping keeps each band inside the plot even when a reading's interval runs past the right
    // edge.
    const auto x = [&](time64 t) {
        return std::clamp(plot.left() + double(t - t0) / span * plot.width(), plot.left(),
                          plot.right());
    };
    // Above and below are filled in separate passes, each in its own colour. Where bands of both
    // overlap, the below pass paints over the above one.
    for (const ZoneSide side : {ZoneSide::kAbove, ZoneSide::kBelow}) {
        const QColor colour = side == ZoneSide::kAbove ? AboveShade() : BelowShade();
        double bandStart = -1, bandEnd = -1;
        const auto flush = [&]() {
            // A band needs positive width. A band lying wholly past the right edge collapses to
            // zero width after clamping and is dropped.
            if (bandStart >= 0 && bandEnd > bandStart)
                painter.fillRect(QRectF(bandStart, plot.top(), bandEnd - bandStart, plot.height()),
                                 colour);
            bandStart = bandEnd = -1;
        };
        for (int i = sel.first; i <= sel.last; ++i) {
            bool beyond = false;
            for (const AlarmZone& z : zones) {
                if (z.side != side) continue;
                const bool isHumidity = z.quantity == ZoneQuantity::kHumidity;
                if (isHumidity && !humidity) continue;
                const float v = isHumidity ? r.m_humis[i] : r.m_series[i];
                // A reading counts when any zone on this side, of either quantity, finds it beyond
                // its threshold. An invalid reading never counts, so it ends the band.
                if (ReadingValid(v) && z.Beyond(v)) {
                    beyond = true;
                    break;
                }
            }
            if (!beyond) {
                flush();
                continue;
            }
            // Each reading covers its time up to one interval later, and consecutive readings
            // beyond extend the same band. For example, readings at t and t + interval form one
            // band from t to t + 2 intervals.
            const double from = x(r.m_times[i]), to = x(r.m_times[i] + r.m_interval);
            if (bandStart < 0) bandStart = from;
            bandEnd = to;
        }
        flush();
    }
}

QString AxisValue(double value) {
    return QString::number(value, 'f', 1);
}

}  // namespace

void DrawReportChart(QPainter& painter, const QRectF& area, const PrintContent& c,
                     const std::vector<AlarmZone>& zones, double pxPerMm) {
    const CRecording& r = *c.recording;
    const PrintSelection& sel = c.selection;
    const bool humidity = KindInfo(r.m_kind).humidity;
    painter.save();
    const QFont font = PrintFont(7);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const double mm = pxPerMm;
    // The label column is sized to a fixed sample label plus 2 mm, whatever labels are actually
    // printed.
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("-000.0°F")) + 2 * mm;
    const double legendHeight = metrics.height() + 1.5 * mm;
    // With humidity, a second label column is reserved on the right. Below the plot, room is left
    // for two text lines plus 2 mm for the time labels.
    const QRectF plot(area.left() + labelWidth, area.top() + legendHeight,
                      area.width() - labelWidth * (humidity ? 2 : 1) - 1 * mm,
                      area.height() - legendHeight - metrics.height() * 2 - 2 * mm);

    // The readings' range per quantity (degrees C, %RH) and the zones' thresholds.
    float tLow = 0, tHigh = 0, hLow = 0, hHigh = 0;
    bool anyT = false, anyH = false;
    // Invalid readings are skipped. With none valid, a range stays 0 to 0, which AxisOver pads to
    // -0.5 to 0.5 unless thresholds widen it.
    for (int i = sel.first; i <= sel.last; ++i) {
        const float t = r.m_series[i];
        if (ReadingValid(t)) {
            tLow = anyT ? std::min(tLow, t) : t;
            tHigh = anyT ? std::max(tHigh, t) : t;
            anyT = true;
        }
        if (humidity && ReadingValid(r.m_humis[i])) {
            const float h = r.m_humis[i];
            hLow = anyH ? std::min(hLow, h) : h;
            hHigh = anyH ? std::max(hHigh, h) : h;
            anyH = true;
        }
    }
    std::vector<float> tThresholds, hThresholds;
    // Each threshold goes to its own quantity's axis. Humidity thresholds are collected even for
    // kinds without humidity, where that axis is never drawn.
    for (const AlarmZone& z : zones)
        (z.quantity == ZoneQuantity::kTemperature ? tThresholds : hThresholds)
            .push_back(z.threshold);
    const Axis tAxis = AxisOver(tLow, tHigh, tThresholds);
    const Axis hAxis = AxisOver(hLow, hHigh, hThresholds);

    const time64 t0 = sel.start;
    // The span runs to the end plus one interval so the last reading's band fits. It is at least
    // 1, so x stays defined when start and end coincide.
    const double span = double(std::max<span64>(sel.end + r.m_interval - sel.start, 1));

    DrawShading(painter, plot, r, sel, zones, humidity, t0, span);

    // Grid and value labels: temperature in the unit shown on the left, humidity on the right.
    const QPen grid(QColor(190, 190, 190), 0.15 * mm, Qt::DotLine);
    for (int k = 0; k < kLabels; ++k) {
        // Grid lines and labels are evenly spaced on the plot rather than set on round values. For
        // example, an axis from 0 to 8 is labelled 8.0, 6.0, 4.0, 2.0 and 0.0.
        const double y = plot.top() + plot.height() * k / (kLabels - 1);
        painter.setPen(grid);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        const double tv = tAxis.high - (tAxis.high - tAxis.low) * k / (kLabels - 1);
        // Only the label text is converted; the axis itself stays in degrees C.
        const double shown = c.Fahrenheit() ? CelsiusToFahrenheit(tv) : tv;
        painter.drawText(
            QRectF(area.left(), y - metrics.height() / 2, labelWidth - 1.5 * mm, metrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, AxisValue(shown) + c.tempUnit);
        if (humidity) {
            const double hv = hAxis.high - (hAxis.high - hAxis.low) * k / (kLabels - 1);
            painter.drawText(QRectF(plot.right() + 1.5 * mm, y - metrics.height() / 2, labelWidth,
                                    metrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, AxisValue(hv) + g_unitRH);
        }
    }
    // Time labels below the plot.
    for (int k = 0; k < kLabels; ++k) {
        const double x = plot.left() + plot.width() * k / (kLabels - 1);
        // The labels divide the span, trailing interval included, into four parts, so the
        // rightmost label can lie one interval past the last reading.
        const time64 t = t0 + time64(span * k / (kLabels - 1));
        const Qt::Alignment align = k == 0             ? Qt::AlignLeft
                                    : k == kLabels - 1 ? Qt::AlignRight
                                                       : Qt::AlignHCenter;
        const double w = 30 * mm;
        // Each label box is 30 mm wide and anchored left, centred or right on its tick, so the end
        // labels stay within the plot's width.
        const double left = k == 0 ? x : k == kLabels - 1 ? x - w : x - w / 2;
        painter.drawText(QRectF(left, plot.bottom() + 1 * mm, w, metrics.height()),
                         align | Qt::AlignTop, LocalMinuteText(t));
    }

    // The thresholds, dashed, with their value at the plot's right end.
    for (const AlarmZone& z : zones) {
        const bool isHumidity = z.quantity == ZoneQuantity::kHumidity;
        if (isHumidity && !humidity) continue;
        const Axis& axis = isHumidity ? hAxis : tAxis;
        // A threshold outside the padded axis, such as one AxisOver left out as too far off, gets
        // no line.
        if (z.threshold < axis.low || z.threshold > axis.high) continue;
        const double y = axis.At(z.threshold, plot);
        const QColor colour =
            z.side == ZoneSide::kAbove ? QColor(200, 30, 30) : QColor(30, 70, 200);
        painter.setPen(QPen(colour, 0.3 * mm, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }

    // The curves: temperature black, humidity grey, so both stay apart on black-and-white paper.
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    // Humidity is drawn first, so the temperature curve lies on top wherever the two cross.
    if (humidity) {
        painter.setPen(QPen(QColor(120, 120, 120), 0.25 * mm));
        DrawCurve(painter, plot, hAxis, r, sel, r.m_humis.get(), t0, span);
    }
    painter.setPen(QPen(Qt::black, 0.3 * mm));
    DrawCurve(painter, plot, tAxis, r, sel, r.m_series.get(), t0, span);

    painter.setPen(QPen(Qt::black, 0.2 * mm));
    // The frame comes after the shading and curves, so it stays visible over them.
    painter.drawRect(plot);

    // The legend above the plot.
    double x = plot.left();
    // Each legend entry is a 6 mm sample line followed by its text, and x then moves past the text
    // plus a 4 mm gap.
    const auto legend = [&](const QPen& pen, const QString& text) {
        const double y = area.top() + metrics.height() / 2;
        painter.setPen(pen);
        painter.drawLine(QPointF(x, y), QPointF(x + 6 * mm, y));
        painter.setPen(Qt::black);
        const double w = metrics.horizontalAdvance(text) + 1 * mm;
        painter.drawText(QRectF(x + 7 * mm, area.top(), w, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        x += 7 * mm + w + 4 * mm;
    };
    legend(QPen(Qt::black, 0.3 * mm), LoadOwnText(OwnText::kZoneTemperature) +
                                          QStringLiteral(" (") + c.tempUnit + QLatin1Char(')'));
    if (humidity)
        legend(QPen(QColor(120, 120, 120), 0.25 * mm), LoadOwnText(OwnText::kZoneHumidity) +
                                                           QStringLiteral(" (") + g_unitRH +
                                                           QLatin1Char(')'));
    painter.restore();
}
