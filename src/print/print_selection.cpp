/*
 * Turns a time range into the reading indices and statistics that are printed, then derives five
 * value labels per chart strip from those statistics. SelectRange must run before
 * ComputeAxisLabels, because the labels read the selection's maximum and minimum. AxisLabelShown
 * then hides all but the top label of a flat axis.
 */
#include "print/print_selection.h"

#include <algorithm>

#include "recording/units.h"
#include "texts/texts.h"

bool SelectRange(const CRecording& r, time64 from, time64 to, PrintSelection& selection,
                 const std::function<void(const QString&)>& message) {
    if (from < r.m_startTime) from = r.m_startTime;
    if (to > r.m_stopTime) to = r.m_stopTime;
    if (from > to) {
        if (message) message(LoadText(100));
        return false;
    }
    PrintSelection s;
    // The search never goes past kMaxReadings, whatever m_shownCount says.
    const int shown = std::min(r.m_shownCount, kMaxReadings);
    const time64* times = r.m_times.get();
    // Both indices end on the last reading at or before their time, assuming the times rise. For
    // example, times 0, 10, 20 with from 15 and to 15 give first = last = 1.
    for (int i = 0; i < shown; ++i) {
        if (times[i] <= from) s.first = i;
        if (times[i] <= to) s.last = i;
    }
    // Without readings the selection stays empty, so the caller has nothing to draw.
    if (shown > 0 && s.last >= s.first) {
        s.start = times[s.first];
        s.end = times[s.last];
        s.count = s.last - s.first + 1;
        const float* temps = r.m_series.get();
        const float* humis = r.m_humis.get();
        s.tempMax = s.tempMin = temps[s.first];
        s.humiMax = s.humiMin = humis[s.first];
        float tempSum = 0, humiSum = 0;  // single precision, as the averages were always made
        for (int i = s.first; i <= s.last; ++i) {
            const float t = temps[i], h = humis[i];
            if (t > s.tempMax) s.tempMax = t;
            if (t < s.tempMin) s.tempMin = t;
            if (h > s.humiMax) s.humiMax = h;
            if (h < s.humiMin) s.humiMin = h;
            tempSum += t;
            humiSum += h;
        }
        // count is at least 1 here because last >= first, so neither average divides by zero.
        s.tempAvg = tempSum / float(s.count);
        s.humiAvg = humiSum / float(s.count);
    }
    selection = s;
    return true;
}

AxisLabels ComputeAxisLabels(const CRecording& r, const PrintSelection& selection,
                             bool fahrenheit) {
    AxisLabels a;
    a.tempTop = selection.tempMax;
    // The step is a quarter of the range, so labels 0 to 4 run from the maximum down to exactly
    // the minimum. For example, max 20 and min 8 give step 3 and labels 20, 17, 14, 11, 8.
    a.tempStep = (selection.tempMax - selection.tempMin) / 4;
    for (int i = 0; i < 5; ++i) {
        const float v = a.tempTop - float(i) * a.tempStep;
        // Spacing is done in degrees C and each label is converted afterwards, so tempTop and
        // tempStep stay in Celsius for placing the curve.
        a.tempLabels[i] = fahrenheit ? float(CelsiusToFahrenheit(v)) : v;
    }
    // For kinds without humidity the humidity top, step and labels all stay zero.
    if (KindInfo(r.m_kind).humidity) {
        a.humiTop = selection.humiMax;
        a.humiStep = (selection.humiMax - selection.humiMin) / 4;
        for (int i = 0; i < 5; ++i) a.humiLabels[i] = a.humiTop - float(i) * a.humiStep;
    }
    return a;
}

bool AxisLabelShown(float step, int label) {
    return step > 0 || label == 0;
}
