#pragma once

#include <QString>
#include <functional>

#include "recording/recording.h"

// The stretch of the recording that is printed, its statistics, and the value labels of the
// chart strips.

struct PrintSelection {
    time64 start = 0;  // time of the first selected reading
    time64 end = 0;    // time of the last selected reading
    int count = 0;     // last - first + 1
    int first = 0;     // index into the recording's arrays
    int last = 0;
    float tempMax = 0, tempMin = 0, tempAvg = 0;  // degrees C
    float humiMax = 0, humiMin = 0, humiAvg = 0;  // %RH
};

// Selects the readings from the last one at or before `from` to the last one at or before `to`,
// both first kept within the recording's start and stop time. A start after the end leaves the
// selection as it was, hands text 100 ("Time set wrong!") to `message` when one is given, and
// returns false.
bool SelectRange(const CRecording& r, time64 from, time64 to, PrintSelection& selection,
                 const std::function<void(const QString&)>& message = {});

struct AxisLabels {
    float tempTop = 0, tempStep = 0;  // degrees C: they place the curve
    float tempLabels[5] = {};         // display unit, top first
    float humiTop = 0, humiStep = 0;
    float humiLabels[5] = {};  // kind 4 only
};

// Five evenly spaced labels from the selection's maximum down to its minimum; temperature
// labels in Fahrenheit when `fahrenheit`.
AxisLabels ComputeAxisLabels(const CRecording& r, const PrintSelection& selection, bool fahrenheit);

// Whether label `label` (0 at the top) of an axis with this step is drawn: all five where the
// axis spans values; a flat one (one reading, or all alike) only the top one, on the line of the
// maximum where its curve lies, as five equal labels would say nothing more.
bool AxisLabelShown(float step, int label);
