/*
 * Plans and fills the points of the curve page's chart strips. PrepareStrips runs once per print:
 * it fixes how many readings each strip covers and how many points it may draw, and sizes the
 * buffers. BuildStripPoints then runs per strip, picking each group's extreme readings and turning
 * them into device positions. It therefore needs the budget from PrepareStrips and the labels from
 * ComputeAxisLabels first.
 */
#include "print/strip_points.h"

#include <algorithm>
#include <cmath>

#include "views/chart_model.h"

void PrepareStrips(StripPoints& sp, int count, int totalPages, int screenWidth240, int plotWidth) {
    // Readings are split over three strips per page, and the +1 rounds up. For example, 1000
    // readings on 2 pages give 1000/6 + 1 = 167 per strip.
    sp.readingsPerStrip = count / (std::max(totalPages, 1) * 3) + 1;
    const int budget = std::max(screenWidth240, 1);
    // Each group yields up to two points, so this length keeps a strip near the budget. For
    // example, 167 readings and a budget of 907 give 0.37, which is under 2, so every reading
    // becomes its own point.
    sp.groupLength = double(sp.readingsPerStrip * 2) / budget;
    if (sp.groupLength < 2.0) {
        sp.groupLength = 1.0;
        sp.maxPoints = sp.readingsPerStrip;
    } else {
        sp.maxPoints = budget;
    }
    // The point count is forced odd: 167 stays 167, 907 stays 907, and 168 becomes 169.
    sp.maxPoints = (sp.maxPoints / 2) * 2 + 1;
    // With single readings per group a strip ends on the first reading of the next one.
    if (sp.maxPoints == sp.readingsPerStrip) ++sp.maxPoints;
    // With fewer than two points, xStep stays 0 instead of dividing by zero.
    sp.xStep = sp.maxPoints >= 2 ? double(plotWidth) / (sp.maxPoints - 1) : 0.0;
    sp.labelStep = sp.maxPoints / 6.0;
    const size_t capacity = size_t(sp.maxPoints) + 1;
    sp.tempIndex.assign(capacity, 0);
    sp.humiIndex.assign(capacity, 0);
    sp.tempPoints.assign(capacity, QPoint());
    sp.humiPoints.assign(capacity, QPoint());
    sp.pointCount = 0;
}

namespace {

// Pixels per degree (or %RH) so that the selection's range spans 40 mm; a flat selection has no
// range and draws on the line of its maximum.
double CurveScale(const CurvePageLayout& l, float top, float bottom) {
    const float range = top - bottom;
    // The negated test also treats a NaN range as flat.
    if (!(range > 0)) return 0.0;
    // For example, a 10 degree range at scale 1 gives 4 mm per degree, converted to pixels with
    // pxPerMmY.
    return (double(l.scale.s) * 40 / range) * l.scale.pxPerMmY;
}

}  // namespace

void BuildStripPoints(StripPoints& sp, const PrintContent& c, const CurvePageLayout& l, int strip,
                      int offset) {
    const CRecording& r = *c.recording;
    const PrintSelection& sel = c.selection;
    const bool humidity = KindInfo(r.m_kind).humidity;
    // Each group reads ceil(groupLength) readings while group starts advance by groupLength, so
    // with a fractional length neighbouring groups can share a reading.
    const int stride = int(std::ceil(sp.groupLength));
    const int end = sel.first + sel.count;
    // A strip starts at strip × readingsPerStrip within the selection and runs until it has
    // maxPoints points or reaches the selection's end.
    double pos = double(strip) * sp.readingsPerStrip;
    int n = 0;
    while (pos <= sel.count - 1 && n < sp.maxPoints) {
        const int g = int(std::ceil(pos));
        const BlockExtremeIndices e = BlockExtremes(r, sel.first + g, stride, end);
        // A group gives two points when its extremes differ, ordered by index so the curve follows
        // time. The humidity pair follows the temperature decision, so a group with flat
        // temperature keeps a single humidity point.
        const bool two = e.tempMax != e.tempMin;
        sp.tempIndex[n] = std::min(e.tempMax, e.tempMin);
        if (two) sp.tempIndex[n + 1] = std::max(e.tempMax, e.tempMin);
        if (humidity) {
            sp.humiIndex[n] = std::min(e.humiMax, e.humiMin);
            if (two) sp.humiIndex[n + 1] = std::max(e.humiMax, e.humiMin);
        }
        n += two ? 2 : 1;
        pos += sp.groupLength;
    }
    // A pair started in the last slot writes its second point into the spare slot, and the min
    // leaves that extra point out of the count.
    sp.pointCount = std::min(n, sp.maxPoints);

    const int x0 = l.plotLeft;
    const int y0 = int(l.curveTop) + l.plotTop + offset;
    const double tempScale = CurveScale(l, sel.tempMax, sel.tempMin);
    const double humiScale = CurveScale(l, sel.humiMax, sel.humiMin);
    const float* temps = r.m_series.get();
    const float* humis = r.m_humis.get();
    for (int p = 0; p < sp.pointCount; ++p) {
        const int x = int(p * sp.xStep) + x0;
        sp.tempPoints[p] =
            QPoint(x, y0 + int((c.labels.tempTop - temps[sp.tempIndex[p]]) * tempScale));
        if (humidity)
            sp.humiPoints[p] =
                QPoint(x, y0 + int((c.labels.humiTop - humis[sp.humiIndex[p]]) * humiScale));
    }
}
