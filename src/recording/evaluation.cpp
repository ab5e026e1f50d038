/*
 * Prepares a downloaded recording for display. It copies the raw temperatures into the evaluated
 * series, takes the delivered statistics as the evaluated values, formats their texts and marks
 * which statistics and limits are present. Evaluate sets the m_eval fields before calling
 * FormatStatTexts, because that method reads them.
 */
#include <algorithm>

#include "recording/number_text.h"
#include "recording/recording.h"
#include "recording/units.h"

void CRecording::Evaluate() {
    m_description = m_description.trimmed();
    // The readings copied are clamped to 0..kMaxReadings.
    const int n = std::clamp(m_count, 0, kMaxReadings);
    std::copy(m_temps.get(), m_temps.get() + n, m_series.get());
    // The statistics delivered with the recording are shown, not recomputed from the readings.
    m_evalAvg = m_tempAvg;
    m_evalMax = m_tempMax;
    m_evalMin = m_tempMin;
    FormatStatTexts();
    // The temperature statistics are always marked present. The limits are marked only while the
    // alarm is on.
    m_present |= kPresentTempMax | kPresentTempMin | kPresentTempAvg;
    if (m_tempAlarmOn) m_present |= kPresentTempUpper | kPresentTempLower;
    if (KindInfo(m_kind).humidity) {
        m_present |= kPresentHumiMax | kPresentHumiMin | kPresentHumiAvg;
        if (m_humiAlarmOn) m_present |= kPresentHumiUpper | kPresentHumiLower;
    }
}

void CRecording::FormatStatTexts() {
    const bool celsius = g_tempUnit == g_unitC;
    // Only C and F are formatted; under any other unit the temperature texts keep their previous
    // contents.
    if (celsius || g_tempUnit == g_unitF) {
        auto shown = [celsius](float c) { return celsius ? double(c) : CelsiusToFahrenheit(c); };
        m_tempMaxText = FixedText(shown(m_evalMax), g_tempUnit);
        m_tempMinText = FixedText(shown(m_evalMin), g_tempUnit);
        m_tempAvgText = FixedText(shown(m_evalAvg), g_tempUnit);
        m_tempUpperText.clear();
        m_tempLowerText.clear();
        // The limit texts are left empty unless lower is strictly below upper.
        if (m_tempLower < m_tempUpper) {
            m_tempUpperText = FixedText(shown(m_tempUpper), g_tempUnit);
            m_tempLowerText = FixedText(shown(m_tempLower), g_tempUnit);
        }
    }
    if (KindInfo(m_kind).humidity) {
        m_humiMaxText = FixedText(m_humiMax, g_unitRH);
        m_humiMinText = FixedText(m_humiMin, g_unitRH);
        m_humiAvgText = FixedText(m_humiAvg, g_unitRH);
        m_humiUpperText.clear();
        m_humiLowerText.clear();
        if (m_humiLower < m_humiUpper) {
            m_humiUpperText = FixedText(m_humiUpper, g_unitRH);
            m_humiLowerText = FixedText(m_humiLower, g_unitRH);
        }
    }
}
