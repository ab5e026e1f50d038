#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "link/wire.h"
#include "recording/local_time.h"
#include "recording/recording.h"
#include "recording/sample_recording.h"

// What a logger keeps besides its readings.
constexpr int kSimIdentityLength = 11;
constexpr int kSimDescriptionLength = wire::kDescriptionLength;

// Run states as the loggers report them.
enum SimRunState : int { kSimNotStarted = 0, kSimStarted = 1, kSimStartDelayed = 2 };

// The byte address of a reading is 16 bits wide and the summary's count of memory bytes too,
// so a logger holds at most this many readings (pairs for kind 4).
int SimCapacity(int kind);

// The summary as the logger would report it now. Values are hundredths (degrees C, %RH).
struct SimSummary {
    int kind = 0;
    QByteArray identity;  // kSimIdentityLength bytes
    time64 start = 0;
    time64 stop = 0;
    int intervalMinutes = 0;
    std::int16_t tempUpper = 0, tempLower = 0, humiUpper = 0, humiLower = 0;
    std::int16_t tempMax = 0, tempMin = 0, tempAvg = 0;
    std::int16_t humiMax = 0, humiMin = 0, humiAvg = 0;
    int count = 0;  // readings held; pairs for kind 4
    int runState = kSimNotStarted;
    int battery = 0;
    // The kind-2 loggers report whether they hold a recording where the others report their
    // run state; the program takes 0 there for an empty logger.
    int StatusCode() const;
};

// A new mission, as a configuration record starts one.
struct SimMission {
    time64 start = 0;
    int intervalMinutes = 1;
    std::int16_t tempUpper = 0, tempLower = 0, humiUpper = 0, humiLower = 0;
};

// The logger itself: identity, clock, run state, battery, description and the recording in its
// memory. A recording it was built with stays as it is; a mission started by a configuration
// record grows by a reading per interval of the logger's clock, from a generated curve.
// Every call locks, so the servers' threads and the caller's may share one logger.
class SimLogger {
  public:
    // Holds the recording as the logger that made it would; the kind follows the identity.
    explicit SimLogger(const CRecording& recording);

    static std::unique_ptr<SimLogger> Generate(const SampleSpec& spec);
    // Null, with the reason in error, when the file is not a readable recording file.
    static std::unique_ptr<SimLogger> Load(const QString& path, QString* error);

    int Kind() const { return m_kind; }
    int ReadingBytes() const { return KindInfo(m_kind).bytesPerReading; }
    QByteArray Identity() const;

    SimSummary Summary() const;
    int Count() const;

    int RunState() const;
    void SetRunState(int state);
    int Battery() const;
    void SetBattery(int level);

    // kSimDescriptionLength bytes of code page 936 text, zero-padded.
    QByteArray Description() const;
    void SetDescription(const QByteArray& bytes);  // cut or zero-padded to the length

    // Limits of the recording held, in hundredths.
    void SetLimits(std::int16_t tempUpper, std::int16_t tempLower, std::int16_t humiUpper,
                   std::int16_t humiLower);

    // The logger's clock runs at an offset from the computer's.
    time64 Clock() const;
    void SetClock(time64 t);

    // The logger stops recording: run state 0, stop time its clock (never before the last
    // reading). A logger that was stopped already stays as it is.
    void Stop();
    // Clears the memory and records anew from the mission's start (delayed while it lies
    // ahead of the logger's clock).
    void StartMission(const SimMission& mission);

    // n bytes of memory from a byte address, values big-endian (USB) or little-endian (serial).
    // Memory not holding a reading reads 0.
    void ReadMemory(std::uint32_t address, std::size_t n, bool bigEndian, std::uint8_t* out) const;

  private:
    int CountLocked() const;
    int RunStateLocked() const;
    time64 ClockLocked() const;

    mutable std::mutex m_mutex;
    const int m_kind;
    QByteArray m_identity;
    QByteArray m_description;
    int m_runState = kSimStarted;
    int m_battery = 6;
    span64 m_clockOffset = 0;

    time64 m_start = 0;
    time64 m_stop = 0;
    int m_intervalMinutes = 1;
    std::int16_t m_tempUpper = 0, m_tempLower = 0, m_humiUpper = 0, m_humiLower = 0;
    // A recording keeps the statistics it came with; a mission computes them from its readings.
    bool m_computeStatistics = false;
    std::int16_t m_tempMax = 0, m_tempMin = 0, m_tempAvg = 0;
    std::int16_t m_humiMax = 0, m_humiMin = 0, m_humiAvg = 0;

    // Hundredths in memory order: temperature, then humidity for kind 4.
    std::vector<std::int16_t> m_values;
    int m_count = 0;         // readings held, unless a mission runs
    bool m_mission = false;  // a mission runs: the count follows the clock
};
