/*
 * Holds the one recording's header, status, value texts and four fixed-capacity reading arrays.
 * Reset clears the header and status, ComputeTimes derives each reading's time from start and
 * interval, TakeStatisticsOfReadings recomputes the figures from the stored readings, and
 * SetDefaultDescription fills the description from the logger kind.
 */
#include "recording/recording.h"

#include <algorithm>

#include "recording/alarm_rule.h"
#include "recording/logger_kind.h"
#include "texts/texts.h"

// The trailing () value-initializes each array, so every entry starts at zero.
CRecording::CRecording()
    : m_temps(new float[kMaxReadings]()),
      m_humis(new float[kMaxReadings]()),
      m_times(new time64[kMaxReadings]()),
      m_series(new float[kMaxReadings]()) {
    Reset();
}

void CRecording::Reset() {
    m_kind = 0;
    m_batteryLevel = 0;
    m_runState = 0;
    m_count = 0;
    m_shownCount = 0;
    m_rxCounter = 0;
    m_statusValid = false;
    m_tempMax = m_tempMin = m_tempAvg = m_tempUpper = m_tempLower = 0.0f;
    m_humiMax = m_humiMin = m_humiAvg = m_humiUpper = m_humiLower = 0.0f;
    m_tempAlarmOn = m_humiAlarmOn = m_descriptionRead = false;
    m_loggerLimits.reset();
    m_present = 0;
    m_loggerCode = -1;
    m_loggerClock = 0;
    for (int k = 0; k < kValueCountAll; ++k) {
        // All kValueCountAll captions are loaded from text 5 on, including the indexes past
        // kValueDescription.
        m_labels[k] = LoadText(5 + unsigned(k));
        m_values[k].clear();
    }
}

void CRecording::ComputeTimes() {
    const int n = std::min(m_count, kMaxReadings);
    m_times[0] = m_startTime;
    // Example: start S, interval 600 and count 3 give S, S+600, S+1200; a negative count leaves
    // only entry 0.
    for (int i = 1; i < n; ++i) m_times[i] = m_times[i - 1] + m_interval;
}

void CRecording::TakeStatisticsOfReadings() {
    const int n = std::clamp(m_count, 0, kMaxReadings);
    if (n == 0) return;
    // A missing reading is no figure: the minimum would be -1000.
    auto figures = [n](const float* values, float& max, float& min, float& avg) {
        double sum = 0;
        int valid = 0;
        max = min = avg = 0;
        for (int i = 0; i < n; ++i) {
            if (!ReadingValid(values[i])) continue;
            // The first valid reading seeds both maximum and minimum, so no sentinel value is
            // needed.
            max = valid == 0 ? values[i] : std::max(max, values[i]);
            min = valid == 0 ? values[i] : std::min(min, values[i]);
            sum += values[i];
            ++valid;
        }
        if (valid > 0) avg = float(sum / valid);
    };
    figures(m_temps.get(), m_tempMax, m_tempMin, m_tempAvg);
    // A kind without humidity keeps its humidity figures untouched.
    if (KindInfo(m_kind).humidity) figures(m_humis.get(), m_humiMax, m_humiMin, m_humiAvg);
}

void CRecording::SetDefaultDescription() {
    m_description.clear();
    const int text = KindInfo(m_kind).defaultDescriptionText;
    if (text >= 0) m_description = LoadText(unsigned(text));
}
