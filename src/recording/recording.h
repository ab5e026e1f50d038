#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "recording/local_time.h"
#include "recording/logger_kind.h"

// Capacity of every reading array: no reading with a higher index exists anywhere.
constexpr int kMaxReadings = 60000;

// Bits of CRecording::m_present: which header fields hold data.
enum PresentBit : int {
    kPresentId = 0x00001,
    kPresentStart = 0x00002,
    kPresentStop = 0x00004,
    kPresentInterval = 0x00008,
    kPresentCount = 0x00010,
    kPresentDescription = 0x00020,
    kPresentTempMax = 0x00040,
    kPresentTempMin = 0x00080,
    kPresentTempAvg = 0x00100,
    kPresentTempUpper = 0x00200,
    kPresentTempLower = 0x00400,
    kPresentHumiMax = 0x00800,
    kPresentHumiMin = 0x01000,
    kPresentHumiAvg = 0x02000,
    kPresentHumiUpper = 0x04000,
    kPresentHumiLower = 0x08000,
    kPresentLoggerClock = 0x20000,
};

// Bit of CRecording::m_dataState: readings are present.
constexpr std::uint8_t kDataReadings = 0x02;

// A reading of -1000 or less counts as missing in the list and the chart.
constexpr float kMissingReading = -1000.0f;

// Indexes of the named value texts in m_values, parallel to the captions in m_labels.
enum ValueIndex : int {
    kValueId = 0,
    kValueStart,
    kValueStop,
    kValueInterval,
    kValueCount,
    kValueTempMax,
    kValueTempMin,
    kValueTempAvg,
    kValueTempUpper,
    kValueTempLower,
    kValueHumiMax,
    kValueHumiMin,
    kValueHumiAvg,
    kValueHumiUpper,
    kValueHumiLower,
    kValueDescription,
    kValueCountAll = 20,
};

// Alarm limits as a logger holds them: degrees C and %RH, in hundredths.
struct AlarmLimits {
    float tempUpper = 0, tempLower = 0;
    float humiUpper = 0, humiLower = 0;
};

// The one recording the program holds: the header and readings of the connected logger or of
// the file opened last, plus the live status of the logger. Temperatures are stored in degrees
// Celsius and humidities in %RH; conversion happens only where texts are made.
class CRecording {
  public:
    CRecording();
    CRecording(const CRecording&) = delete;
    CRecording& operator=(const CRecording&) = delete;

    // Clears header and status; captions are taken anew in the current language. Times,
    // interval, transfer counters, evaluated statistics, data state and arrays stay.
    void Reset();
    // Fills m_times from m_startTime in steps of m_interval for m_count readings (at most the
    // array capacity); the first entry is set even when there are none.
    void ComputeTimes();
    // For a recording cut short: the maximum, minimum and average of the readings it holds
    // (humidity too for its kind) take the place of the logger's figures for all it held.
    // Missing readings are left out; where none is left, the figures are 0.
    void TakeStatisticsOfReadings();
    // The kind's default description, empty for kind 0.
    void SetDefaultDescription();

    // Evaluation: the series shown, its statistics, the value texts and the present bits.
    void Evaluate();
    // Value texts of statistics and limits in the current temperature unit.
    void FormatStatTexts();

    int m_kind = 0;
    int m_batteryLevel = 0;
    int m_runState = 0;
    bool m_statusValid = false;
    QString m_labels[kValueCountAll];
    QString m_values[kValueCountAll];
    time64 m_startTime = 0;
    time64 m_stopTime = 0;
    time64 m_loggerClock = 0;
    span64 m_interval = 0;
    int m_count = 0;
    int m_shownCount = 0;
    int m_rxCounter = 0;
    int m_remainingCount = 0;
    int m_receivedCount = 0;
    float m_tempMax = 0, m_tempMin = 0, m_tempAvg = 0;
    float m_evalMax = 0, m_evalMin = 0, m_evalAvg = 0;
    float m_tempUpper = 0, m_tempLower = 0;
    float m_humiMax = 0, m_humiMin = 0, m_humiAvg = 0;
    float m_humiUpper = 0, m_humiLower = 0;
    std::uint8_t m_dataState = 0;
    bool m_tempAlarmOn = false;
    bool m_humiAlarmOn = false;
    int m_loggerCode = -1;
    bool m_descriptionRead = false;
    // The alarm limits the connected logger holds now, where known: read with its summary, or
    // written since by a Start it took. The recording's own limits above stay those it was
    // recorded with; a file's, or a summary that could not be read, say nothing of the logger.
    std::optional<AlarmLimits> m_loggerLimits;
    bool m_stopped = false;
    int m_present = 0;

    // Fixed capacity, allocated once with the object; a new recording overwrites in place.
    std::unique_ptr<float[]> m_temps;
    std::unique_ptr<float[]> m_humis;
    std::unique_ptr<time64[]> m_times;
    std::unique_ptr<float[]> m_series;

    // Named value texts.
    QString& m_id = m_values[kValueId];
    QString& m_startText = m_values[kValueStart];
    QString& m_stopText = m_values[kValueStop];
    QString& m_intervalText = m_values[kValueInterval];
    QString& m_countText = m_values[kValueCount];
    QString& m_tempMaxText = m_values[kValueTempMax];
    QString& m_tempMinText = m_values[kValueTempMin];
    QString& m_tempAvgText = m_values[kValueTempAvg];
    QString& m_tempUpperText = m_values[kValueTempUpper];
    QString& m_tempLowerText = m_values[kValueTempLower];
    QString& m_humiMaxText = m_values[kValueHumiMax];
    QString& m_humiMinText = m_values[kValueHumiMin];
    QString& m_humiAvgText = m_values[kValueHumiAvg];
    QString& m_humiUpperText = m_values[kValueHumiUpper];
    QString& m_humiLowerText = m_values[kValueHumiLower];
    QString& m_description = m_values[kValueDescription];
};
