#include "recording/recording.h"

#include <algorithm>

#include "texts/texts.h"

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
    m_present = 0;
    m_loggerCode = -1;
    m_loggerClock = 0;
    for (int k = 0; k < kValueCountAll; ++k) {
        m_labels[k] = LoadText(5 + unsigned(k));
        m_values[k].clear();
    }
}

void CRecording::ComputeTimes() {
    const int n = std::min(m_count, kMaxReadings);
    m_times[0] = m_startTime;
    for (int i = 1; i < n; ++i) m_times[i] = m_times[i - 1] + m_interval;
}

void CRecording::SetDefaultDescription() {
    m_description.clear();
    const int text = KindInfo(m_kind).defaultDescriptionText;
    if (text >= 0) m_description = LoadText(unsigned(text));
}
