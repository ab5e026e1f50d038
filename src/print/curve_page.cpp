/*
 * Draws one curve page in device pixels from a CurvePageLayout and the print content: the frame,
 * the header texts and their ruled grid, the page number, three chart strips and the hash line.
 * DrawCurvePage calls the helpers in that order inside one save/restore pair, so the caller gets
 * back its own pen, font and background. One StripPoints is prepared per page from the selection
 * count and the page total, and each strip refills it through BuildStripPoints before its curves
 * and time labels are drawn.
 */
#include "print/curve_page.h"

#include <vector>

#include "print/page_primitives.h"
#include "print/print_texts.h"
#include "print/strip_points.h"
#include "recording/units.h"

namespace {

void DrawHeader(QPainter& painter, const CurvePageLayout& l, const PrintContent& c) {
    const std::vector<HeaderColumn> columns = CurveHeaderColumns(c);
    // The positions are the six column starts, then the statistics column, then three running sums
    // of statStep: ten in all. The loop stops at the shorter of the two lists, so extra columns
    // are not drawn and extra positions stay empty.
    std::vector<int> xs(l.columnX, l.columnX + 6);
    xs.push_back(l.statX);
    for (int step : l.statStep) xs.push_back(xs.back() + step);
    for (size_t i = 0; i < columns.size() && i < xs.size(); ++i) {
        DrawTextAt(painter, xs[i], l.captionY, columns[i].caption);
        DrawTextAt(painter, xs[i], l.valueY, columns[i].value);
    }

    painter.setPen(PagePen(l.scale, kThinStrokePt));
    // Three horizontal rules bound the caption row and the value row; the fixed cells run from
    // gridLeft to the last vertical, gridX[6].
    const int rows[3] = {l.gridTop, l.gridTop + l.gridRow, l.gridTop + 2 * l.gridRow};
    const int bottom = rows[2];
    const int firstEnd = l.gridX[6];
    for (int y : rows) painter.drawLine(l.gridLeft, y, firstEnd, y);
    for (int x : l.gridX) painter.drawLine(x, l.gridTop, x, bottom);
    // Each block is two cells wide: it extends the three rules, draws its own left edge and the
    // divider after its first cell, and returns its right edge for the next block. Only the final
    // right edge is drawn afterwards, whether or not a humidity block was added.
    auto block = [&](int left, const int widths[2]) {
        for (int y : rows) painter.drawLine(left, y, left + widths[0] + widths[1], y);
        painter.drawLine(left, l.gridTop, left, bottom);
        painter.drawLine(left + widths[0], l.gridTop, left + widths[0], bottom);
        return left + widths[0] + widths[1];
    };
    int right = block(firstEnd, l.tempBlock);
    if (KindInfo(c.recording->m_kind).humidity) right = block(right, l.humiBlock);
    painter.drawLine(right, l.gridTop, right, bottom);
}

void DrawStrip(QPainter& painter, const CurvePageLayout& l, const PrintContent& c, StripPoints& sp,
               int strip, int j) {
    const CRecording& r = *c.recording;
    const bool humidity = KindInfo(r.m_kind).humidity;
    // Strip j sits j pitches lower: at 96 dpi and scale 1 the pitch is Y(57) = 215 pixels, so
    // strip 2 starts 430 pixels below strip 0.
    const int o = j * l.stripPitch;
    const int top = o + l.plotTop;
    const int bottom = top + l.plotHeight;
    const int left = l.plotLeft;
    const int right = l.plotLeft + l.plotWidth;

    painter.setPen(PagePen(l.scale, kThinStrokePt, QColor(100, 100, 100), Qt::DotLine));
    // Nine dotted lines split the plot into ten steps; the fractional step is truncated only after
    // it is added to top, so rounding does not build up down the plot.
    for (int k = 1; k <= 9; ++k) {
        const int y = int(top + k * l.gridStep);
        painter.drawLine(left, y, right, y);
    }

    // Five labels per quantity, each drawn only where AxisLabelShown allows it for that index and
    // step.
    for (int k = 0; k < 5; ++k) {
        if (AxisLabelShown(c.labels.tempStep, k))
            DrawTextAt(painter, l.labelX, int(o + l.tempLabelY + k * l.labelStep),
                       AxisLabelText(c.labels.tempLabels[k], c.tempUnit));
        if (humidity && AxisLabelShown(c.labels.humiStep, k))
            DrawTextAt(painter, l.labelX, int(o + l.humiLabelY + k * l.labelStep),
                       AxisLabelText(c.labels.humiLabels[k], g_unitRH));
    }

    // BuildStripPoints refills sp for this strip and vertical offset; the polylines then draw
    // sp.pointCount points of each curve.
    BuildStripPoints(sp, c, l, strip, o);
    painter.setPen(PagePen(l.scale, kThinStrokePt));
    painter.drawPolyline(sp.tempPoints.data(), sp.pointCount);
    // Each legend stroke is drawn with the pen of its curve, thin for temperature and bold for
    // humidity, so the two are told apart by width.
    painter.drawLine(l.legendX, l.legendTempY, l.legendX + l.legendLength, l.legendTempY);
    if (humidity) {
        painter.setPen(PagePen(l.scale, kBoldStrokePt));
        painter.drawPolyline(sp.humiPoints.data(), sp.pointCount);
        painter.drawLine(l.legendX, l.legendHumiY, l.legendX + l.legendLength, l.legendHumiY);
    }

    // The axes are drawn after the curves, so they lie over any curve point on the plot's left or
    // bottom edge.
    painter.setPen(PagePen(l.scale, kBoldStrokePt));
    painter.drawLine(left, top, left, bottom);
    painter.drawLine(left, bottom, right, bottom);

    const QPen tick = PagePen(l.scale, kTickStrokePt);
    // Up to six time labels at sixths of the plot width, label n taking point n·labelStep. Labels
    // whose point lies past the strip's last point are skipped, so a short strip has fewer labels.
    // At 96 dpi the plot is 907 pixels wide, so label 3 sits 453 pixels right of plotLeft.
    // tempIndex maps the plotted point back to the reading whose time is printed.
    for (int n = 0; n <= 5; ++n) {
        const int p = int(n * sp.labelStep);
        if (p >= sp.pointCount) continue;
        const int x = left + l.plotWidth * n / 6;
        DrawTextAt(painter, x, o + l.timeLabelY, PrintTimeText(r.m_times[sp.tempIndex[p]]));
        painter.setPen(tick);
        painter.drawLine(x, bottom, x, bottom - l.tickLength);
    }
}

}  // namespace

void DrawCurvePage(QPainter& painter, const CurvePageLayout& l, const PrintContent& c, int page,
                   int totalPages) {
    painter.save();
    BeginPage(painter, l.scale, l.pageWidth, l.pageHeight);
    painter.setFont(l.font);
    DrawHeader(painter, l, c);
    DrawTextAt(painter, l.pageNumberX, l.pageNumberY,
               QStringLiteral("%1/%2").arg(page).arg(totalPages));

    StripPoints sp;
    PrepareStrips(sp, c.selection.count, totalPages, c.screenWidth240, l.plotWidth);
    // Three strips per page, numbered across pages: page 2 draws strips 3, 4 and 5.
    for (int j = 0; j < 3; ++j) DrawStrip(painter, l, c, sp, (page - 1) * 3 + j, j);
    DrawHashLine(painter, l.hashFont, l.hashX, l.hashY, c);
    painter.restore();
}
