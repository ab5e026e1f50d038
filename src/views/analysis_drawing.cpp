/*
 * Turns a recording's analysis into two plain picture descriptions and paints them. The Make
 * functions do all the figuring and text lookups. The Draw functions only lay the result out
 * inside a given rectangle in the painter's font, and leave the painter as they found it through
 * save and restore. The histogram is binned in Celsius over the readings and any limits in force,
 * then converted to the displayed unit. The range bar shows the shares of readings below, within
 * and above the limits.
 */
#include "views/analysis_drawing.h"

#include <QFontMetrics>
#include <algorithm>

#include "recording/number_text.h"
#include "recording/units.h"
#include "texts/own_texts.h"

namespace {

// Only the axis ends and the limit marks pass through this; the binning itself stays in Celsius,
// and a linear conversion keeps the bins equal in either unit.
double Shown(double celsius) {
    return IsFahrenheitShown() ? CelsiusToFahrenheit(celsius) : celsius;
}

// The plot frame and the peak count use the first colour; the range bar with no limits or no
// readings is filled with the second.
const QColor kFrameColour(90, 90, 90);
const QColor kEmptyColour(200, 200, 200);

}  // namespace

// With no readings, only the title is set and counts stays empty, so DrawHistogram draws the frame
// alone. Limits in force widen the range so their lines always fall inside the plot.
HistogramPicture MakeHistogramPicture(const CRecording& r, const RecordingAnalysis& a, int bins) {
    HistogramPicture h;
    h.title = LoadOwnText(OwnText::kAnalysisHistogram).arg(g_tempUnit);
    const SeriesFigures& t = a.temperature;
    if (t.readings == 0) return h;
    double low = t.minimum, high = t.maximum;
    if (t.limitsInForce) {
        low = std::min(low, double(r.m_tempLower));
        high = std::max(high, double(r.m_tempUpper));
        h.lower = Shown(r.m_tempLower);
        h.upper = Shown(r.m_tempUpper);
    }
    // A margin keeps the outermost bars and limit lines off the frame; a steady series still
    // gets a range to spread over.
    const double margin = high > low ? (high - low) * 0.04 : 1.0;
    // For readings from 2 to 8, the margin is 0.24 and the bins span 1.76 to 8.24. A series steady
    // at 5 spans 4 to 6.
    low -= margin;
    high += margin;
    const Histogram counts = TemperatureHistogram(r, low, high, bins);
    h.low = Shown(low);
    h.high = Shown(high);
    h.counts = counts.counts;
    return h;
}

// Lays out a title line, then a plot starting one and a half lines below the area's top, and
// leaves one and a half lines under the plot for the axis labels. The side margin is the width of
// one digit.
void DrawHistogram(QPainter& painter, const QRect& area, const HistogramPicture& h) {
    painter.save();
    const QFontMetrics metrics(painter.font());
    const int line = metrics.height();
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignCenter, h.title);
    const int margin = metrics.horizontalAdvance(QLatin1Char('0'));
    const QRect plot(area.left() + margin, area.top() + line + line / 2, area.width() - 2 * margin,
                     area.height() - 3 * line);
    painter.setPen(kFrameColour);
    painter.setBrush(Qt::NoBrush);
    // An area too small for a plot gets only its title.
    if (plot.width() < 4 || plot.height() < 4) {
        painter.restore();
        return;
    }
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    // No bins or a degenerate range gives an empty frame, which also keeps span from being zero in
    // xOf.
    if (h.counts.empty() || !(h.high > h.low)) {
        painter.restore();
        return;
    }
    // The floor of 1 keeps the height division safe when every bin is empty.
    const int peak = std::max(1, *std::max_element(h.counts.begin(), h.counts.end()));
    const double span = h.high - h.low;
    // Maps a value linearly over the plot's pixels, rounded. With low 0, high 10 and a plot 101
    // wide, a value of 5 lands 50 pixels in.
    auto xOf = [&](double value) {
        return plot.left() + int((value - h.low) / span * double(plot.width() - 1) + 0.5);
    };
    const int bins = int(h.counts.size());
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < bins; ++i) {
        if (h.counts[size_t(i)] == 0) continue;
        // The colour goes by the bin's middle. With an upper limit of 8, the bin from 7.5 to 8.5
        // has middle 8, which is not above the limit, so it is drawn in the in-range colour.
        const double from = h.low + span * i / bins, to = h.low + span * (i + 1) / bins;
        const double middle = (from + to) / 2;
        // The bars take the colours of the range bar: above, in and below the limits.
        const QColor colour = h.upper && middle > *h.upper   ? kAboveColour
                              : h.lower && middle < *h.lower ? kBelowColour
                                                             : kInRangeColour;
        // Heights are scaled to the fullest bin, and any non-empty bin is at least one pixel tall.
        // Ending one pixel short of the next bin's start leaves a gap between bars, yet each bar
        // stays at least one pixel wide.
        const int height = int(double(h.counts[size_t(i)]) / peak * (plot.height() - 2) + 0.5);
        const int left = xOf(from), right = std::max(left + 1, xOf(to) - 1);
        painter.setBrush(colour);
        painter.drawRect(QRect(QPoint(left, plot.bottom() - std::max(height, 1)),
                               QPoint(right - 1, plot.bottom() - 1)));
    }
    // The limits as dashed lines, so the readings beyond them stand out.
    QPen limitPen(kAboveColour, 0, Qt::DashLine);
    painter.setPen(limitPen);
    for (const std::optional<double>& limit : {h.lower, h.upper})
        if (limit) painter.drawLine(xOf(*limit), plot.top() + 1, xOf(*limit), plot.bottom() - 1);
    // Axis: the ends and the limits, each label kept inside the picture.
    painter.setPen(Qt::black);
    // Centres the label under its value by default. The left and right flags pin it to the plot's
    // ends instead, and the clamp keeps it inside the area. It returns the box so the limit labels
    // can avoid it.
    auto label = [&](double value, Qt::Alignment align) {
        const QString text = FixedText(value);
        const int width = metrics.horizontalAdvance(text);
        int left = xOf(value) - width / 2;
        if (align & Qt::AlignLeft) left = plot.left();
        if (align & Qt::AlignRight) left = plot.right() + 1 - width;
        left = std::clamp(left, area.left(), area.right() + 1 - width);
        const QRect box(left, plot.bottom() + 2, width, line);
        painter.drawText(box, Qt::AlignCenter, text);
        return box;
    };
    // The end labels are placed first; their boxes are the bounds the limit labels must stay clear
    // of.
    const QRect first = label(h.low, Qt::AlignLeft);
    const QRect last = label(h.high, Qt::AlignRight);
    painter.setPen(kAboveColour);
    QRect previous = first;
    // The lower limit comes first, and previous moves on to its box, so the upper label must also
    // clear the lower one. With a margin of 8, a box must start more than 4 pixels past the box
    // before it.
    for (const std::optional<double>& limit : {h.lower, h.upper}) {
        if (!limit) continue;
        const QString text = FixedText(*limit);
        const int width = metrics.horizontalAdvance(text);
        const QRect box(xOf(*limit) - width / 2, plot.bottom() + 2, width, line);
        // Labels never overlap: a limit too close to an end or the other limit stays unlabelled.
        if (box.left() > previous.right() + margin / 2 && box.right() < last.left() - margin / 2) {
            painter.drawText(box, Qt::AlignCenter, text);
            previous = box;
        }
    }
    // The peak count in the plot's top corner gives the bar heights a scale.
    painter.setPen(kFrameColour);
    painter.drawText(plot.adjusted(margin / 2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                     QString::number(peak));
    painter.restore();
}

// The legend captions are built here as a caption followed by a percentage of all readings. With 3
// of 60 readings below, the text reads 5 after the caption. The empty text tells apart having no
// readings from having no limits.
RangeBarPicture MakeRangeBarPicture(const RecordingAnalysis& a) {
    RangeBarPicture b;
    const SeriesFigures& t = a.temperature;
    b.title = LoadOwnText(OwnText::kAnalysisRangeBar);
    b.limits = t.limitsInForce && t.readings > 0;
    b.below = t.below.readings;
    b.above = t.above.readings;
    b.inRange = t.inRange;
    auto part = [&t](OwnText caption, int readings) {
        // With no readings every share is 0, avoiding a division by zero.
        const double share = t.readings > 0 ? 100.0 * readings / t.readings : 0.0;
        return LoadOwnText(caption) + QLatin1Char(' ') + FixedText(share) + QLatin1Char('%');
    };
    b.belowText = part(OwnText::kAnalysisBarBelow, b.below);
    b.inText = part(OwnText::kAnalysisBarIn, b.inRange);
    b.aboveText = part(OwnText::kAnalysisBarAbove, b.above);
    b.emptyText = LoadOwnText(t.readings == 0 ? OwnText::kStatsNoReadings : OwnText::kStatsNoLimit);
    return b;
}

// The bar sits a quarter line under the title and is at least 4 pixels tall. Below the bar, the
// legend takes one more line.
void DrawRangeBar(QPainter& painter, const QRect& area, const RangeBarPicture& b) {
    painter.save();
    const QFontMetrics metrics(painter.font());
    const int line = metrics.height();
    const int margin = metrics.horizontalAdvance(QLatin1Char('0'));
    painter.setPen(Qt::black);
    painter.drawText(QRect(area.left(), area.top(), area.width(), line), Qt::AlignCenter, b.title);
    const QRect bar(area.left() + margin, area.top() + line + line / 4, area.width() - 2 * margin,
                    std::max(line, 4));
    if (bar.width() < 4) {
        painter.restore();
        return;
    }
    // Shares of the bar come from the three counts themselves, not from the total number of
    // readings.
    const int total = b.below + b.inRange + b.above;
    painter.setPen(Qt::NoPen);
    if (!b.limits || total == 0) {
        painter.setBrush(kEmptyColour);
        painter.drawRect(bar);
        painter.setPen(Qt::black);
        painter.drawText(bar, Qt::AlignCenter, b.emptyText);
    } else {
        // Every part that holds a reading keeps at least a sliver, so one reading outside in
        // 60000 still shows.
        int left = bar.left();
        const int parts[] = {b.below, b.inRange, b.above};
        const QColor colours[] = {kBelowColour, kInRangeColour, kAboveColour};
        // Each right edge comes from the running total, so rounding does not add up from part to
        // part. With 1 reading below out of 60000, the first edge rounds to the bar's start and is
        // pushed out to 2 pixels; the in-range part still ends at the bar's right edge.
        long done = 0;
        for (int i = 0; i < 3; ++i) {
            if (parts[i] == 0) continue;
            done += parts[i];
            int right = bar.left() + int(double(done) / total * bar.width() + 0.5);
            right = std::max(right, left + 2);
            painter.setBrush(colours[i]);
            painter.drawRect(QRect(QPoint(left, bar.top()), QPoint(right - 1, bar.bottom())));
            left = right;
        }
    }
    painter.setPen(kFrameColour);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    // The legend appears only when the bar is split. It has three equal cells, each holding a
    // square two thirds of a line high, a 4-pixel gap and the share text, centred as a group. A
    // text too wide for its cell starts at the cell's left edge.
    if (b.limits && total > 0) {
        // The legend: a square of each colour before its share.
        const QRect legend(bar.left(), bar.bottom() + line / 4, bar.width(), line);
        const QString texts[] = {b.belowText, b.inText, b.aboveText};
        const QColor colours[] = {kBelowColour, kInRangeColour, kAboveColour};
        const int square = line * 2 / 3;
        const int third = legend.width() / 3;
        for (int i = 0; i < 3; ++i) {
            const QRect cell(legend.left() + i * third, legend.top(), third, line);
            const int textWidth = metrics.horizontalAdvance(texts[i]);
            const int start =
                cell.left() + std::max(0, (cell.width() - textWidth - square - 4) / 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colours[i]);
            painter.drawRect(start, cell.top() + (line - square) / 2, square, square);
            painter.setPen(Qt::black);
            painter.drawText(QRect(start + square + 4, cell.top(), cell.right() - start, line),
                             Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
        }
    }
    painter.restore();
}
