/*
 * Builds an independent CRecording by creating a fresh object and assigning each data member from
 * the source, since the class deletes its copy constructor and assignment. The named text
 * references are never assigned: in the new object they already refer into its own m_values, so
 * copying that array is enough.
 */
#include "recording/recording_copy.h"

#include <algorithm>

std::unique_ptr<CRecording> CopyOfRecording(const CRecording& r) {
    auto c = std::make_unique<CRecording>();
    c->m_kind = r.m_kind;
    c->m_batteryLevel = r.m_batteryLevel;
    c->m_runState = r.m_runState;
    c->m_statusValid = r.m_statusValid;
    // Element-wise copies into the copy's own arrays, which its reference members such as m_id and
    // m_description point into.
    std::copy_n(r.m_labels, kValueCountAll, c->m_labels);
    std::copy_n(r.m_values, kValueCountAll, c->m_values);
    c->m_startTime = r.m_startTime;
    c->m_stopTime = r.m_stopTime;
    c->m_loggerClock = r.m_loggerClock;
    c->m_interval = r.m_interval;
    c->m_count = r.m_count;
    c->m_shownCount = r.m_shownCount;
    c->m_rxCounter = r.m_rxCounter;
    c->m_remainingCount = r.m_remainingCount;
    c->m_receivedCount = r.m_receivedCount;
    c->m_tempMax = r.m_tempMax;
    c->m_tempMin = r.m_tempMin;
    c->m_tempAvg = r.m_tempAvg;
    c->m_evalMax = r.m_evalMax;
    c->m_evalMin = r.m_evalMin;
    c->m_evalAvg = r.m_evalAvg;
    c->m_tempUpper = r.m_tempUpper;
    c->m_tempLower = r.m_tempLower;
    c->m_humiMax = r.m_humiMax;
    c->m_humiMin = r.m_humiMin;
    c->m_humiAvg = r.m_humiAvg;
    c->m_humiUpper = r.m_humiUpper;
    c->m_humiLower = r.m_humiLower;
    c->m_dataState = r.m_dataState;
    c->m_tempAlarmOn = r.m_tempAlarmOn;
    c->m_humiAlarmOn = r.m_humiAlarmOn;
    c->m_loggerCode = r.m_loggerCode;
    c->m_descriptionRead = r.m_descriptionRead;
    // The optional is copied with its presence, so limits unknown in the source stay unknown in
    // the copy.
    c->m_loggerLimits = r.m_loggerLimits;
    c->m_stopped = r.m_stopped;
    c->m_present = r.m_present;
    // The whole capacity: what lies beyond the count is cheap to copy and never read wrong.
    std::copy_n(r.m_temps.get(), kMaxReadings, c->m_temps.get());
    std::copy_n(r.m_humis.get(), kMaxReadings, c->m_humis.get());
    std::copy_n(r.m_times.get(), kMaxReadings, c->m_times.get());
    std::copy_n(r.m_series.get(), kMaxReadings, c->m_series.get());
    return c;
}
