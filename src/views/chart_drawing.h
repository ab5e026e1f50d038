#pragma once

#include <QPainter>

#include "recording/recording.h"
#include "views/chart_model.h"

// Draws the chart surface, Geometry().W x Geometry().H, with its top-left corner at the
// painter's origin: the plot and label backgrounds and the grid always; with readings also the
// value labels (temperatures in the unit shown), the limit lines of the shown curves, the
// cursor, the curves and the number of the first reading in view. Prepares the curves and the
// selection on the way, so the model's selection matches what was drawn. The painter's state
// is left as it was found.
void DrawChart(QPainter& painter, ChartModel& model, const CRecording& r);
