#pragma once

#include <QPainter>
#include <QRectF>
#include <vector>

#include "print/print_content.h"
#include "recording/alarm_zones.h"

// The trip report's chart of the period judged: the temperature curve (and humidity on a right
// axis), each zone's threshold as a dashed line, and the time beyond a threshold shaded, red
// above and blue below. A long recording is drawn as the low and high of each sliver of the
// plot, so the chart costs the same for 100 or 60000 readings.
void DrawReportChart(QPainter& painter, const QRectF& area, const PrintContent& content,
                     const std::vector<AlarmZone>& zones, double pxPerMm);

// The colours of the shading, which tests look for on the rendered page.
QColor AboveShade();
QColor BelowShade();
