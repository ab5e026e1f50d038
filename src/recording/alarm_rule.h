#pragma once

#include "recording/recording.h"

// Where a reading lies against its alarm limits: the one rule behind the record list's red '*'
// and the analysis' excursions, so the two never disagree about a reading.

enum class LimitSide { kInRange, kAbove, kBelow };

// A reading the evaluation counts: missing ones (-1000 or less) and NaN are left out.
inline bool ReadingValid(float value) {
    return value > kMissingReading;
}

// Limits are compared in the stored unit (degrees C, %RH); with the alarm not in force every
// reading is in range.
inline LimitSide SideOfLimits(float value, bool alarmOn, float lower, float upper) {
    if (!alarmOn) return LimitSide::kInRange;
    if (value > upper) return LimitSide::kAbove;
    if (value < lower) return LimitSide::kBelow;
    return LimitSide::kInRange;
}

inline LimitSide TemperatureSide(const CRecording& r, float celsius) {
    return SideOfLimits(celsius, r.m_tempAlarmOn, r.m_tempLower, r.m_tempUpper);
}

inline LimitSide HumiditySide(const CRecording& r, float humidity) {
    return SideOfLimits(humidity, r.m_humiAlarmOn, r.m_humiLower, r.m_humiUpper);
}
