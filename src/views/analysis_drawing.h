#pragma once

#include <QPainter>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

#include "recording/analysis.h"

// The Analysis page's two pictures, drawn onto any painter (the page, an image in a test) in
// the painter's font: a histogram of the temperature readings with the limits marked, and a
// bar of the time below, in and above the temperature range.

struct HistogramPicture {
    QString title;
    double low = 0, high = 0;            // value axis, unit shown
    std::vector<int> counts;             // equal bins from low to high
    std::optional<double> lower, upper;  // limits in force, unit shown
};

// Bins covering the readings and the limits in force, in the unit g_tempUnit names.
HistogramPicture MakeHistogramPicture(const CRecording& r, const RecordingAnalysis& a,
                                      int bins = 30);
void DrawHistogram(QPainter& painter, const QRect& area, const HistogramPicture& h);

struct RangeBarPicture {
    QString title;
    bool limits = false;  // without limits the bar is one grey piece saying so
    int below = 0, inRange = 0, above = 0;
    QString belowText, inText, aboveText;  // captions of the three parts
    QString emptyText;                     // "no limit" or "no readings"
};

RangeBarPicture MakeRangeBarPicture(const RecordingAnalysis& a);
void DrawRangeBar(QPainter& painter, const QRect& area, const RangeBarPicture& b);

// The colours of the parts, shared by both pictures.
inline const QColor kBelowColour(60, 110, 200);
inline const QColor kInRangeColour(70, 160, 90);
inline const QColor kAboveColour(220, 60, 50);
