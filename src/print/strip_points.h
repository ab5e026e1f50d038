#pragma once

#include <QPoint>
#include <vector>

#include "print/page_layout.h"
#include "print/print_content.h"

// The points of one chart strip. A strip's readings are folded into groups of groupLength
// readings that each contribute their extremes (one or two points), so a strip never draws more
// than maxPoints points, whatever the length of the recording. The x axis is the point index.
struct StripPoints {
    int readingsPerStrip = 0;
    double groupLength = 1.0;
    int maxPoints = 0;
    double xStep = 0;      // pixels between consecutive points
    double labelStep = 0;  // point-index distance between time labels
    int pointCount = 0;
    // Sized to the budget (one spare: a group may add its second point at the last slot).
    std::vector<int> tempIndex, humiIndex;
    std::vector<QPoint> tempPoints, humiPoints;
};

// The budget of every strip for a selection of `count` readings over `totalPages` curve pages.
void PrepareStrips(StripPoints& sp, int count, int totalPages, int screenWidth240, int plotWidth);

// The readings (indices into the recording) of strip `strip` (0 for the first strip of the
// first page) and their device positions; `offset` is the strip's vertical offset on its page.
void BuildStripPoints(StripPoints& sp, const PrintContent& c, const CurvePageLayout& layout,
                      int strip, int offset);
