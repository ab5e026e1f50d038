#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "recording/recording.h"

// Alarm zones: a threshold on one quantity with a delay, judged either on one run of readings
// beyond it (single) or on all the time beyond it (cumulative). The analysis evaluates them in
// its one pass over the readings (see AnalysisPass).

enum class ZoneQuantity { kTemperature, kHumidity };
enum class ZoneSide { kAbove, kBelow };
enum class ZoneMode { kSingle, kCumulative };

struct AlarmZone {
    ZoneQuantity quantity = ZoneQuantity::kTemperature;
    ZoneSide side = ZoneSide::kAbove;
    float threshold = 0;  // degrees C or %RH; a reading on it is not beyond it
    ZoneMode mode = ZoneMode::kSingle;
    int delayMinutes = 0;
    QString name;
    int line = 0;  // the zone file's line it came from; 0 for others

    span64 Delay() const { return span64(delayMinutes) * 60; }
    // Strictly above or strictly below, as the record list's '*' judges a limit.
    bool Beyond(float value) const {
        return side == ZoneSide::kAbove ? value > threshold : value < threshold;
    }
};

struct ZoneResult {
    bool triggered = false;
    span64 beyond = 0;       // readings beyond x interval
    span64 longest = 0;      // the longest run beyond, readings x interval
    int events = 0;          // runs beyond, whether longer than the delay or not
    time64 first = 0;        // the first reading beyond; 0 without one
    time64 triggeredAt = 0;  // the reading with which the zone's time became longer than the delay
};

// The name a zone without one gets: its fields, the threshold in two decimals,
// "temperature above 8.00 cumulative 60".
QString ZoneFieldsName(const AlarmZone& zone);

// The zones a recording's own alarm limits make: one single zone without delay per limit in
// force (what the excursions count), upper before lower, temperature before humidity.
std::vector<AlarmZone> LimitZones(const CRecording& r);

// Built-in sets, examples to start from: "limits" (the recording's own limits, the default) and
// "2-8" (a vaccine or medicine fridge: above 8 C for 60 minutes in all, below 2 C for 60
// minutes at a stretch).
bool IsZonePreset(const QString& name);
std::vector<AlarmZone> ZonePreset(const QString& name, const CRecording& r);
QStringList ZonePresetNames();

// Why a zone line is refused.
enum class ZoneLineProblem {
    kFieldCount,  // fewer than five fields
    kQuantity,    // not temperature or humidity
    kSide,        // not above or below
    kThreshold,   // not a plain number
    kMode,        // not single or cumulative
    kDelay,       // not whole minutes, 0 to 5256000 (ten years)
    kNoHumidity,  // a humidity zone for a logger that records no humidity
};

struct ZoneFileError {
    int line = 0;  // from 1
    ZoneLineProblem problem = ZoneLineProblem::kFieldCount;
};

// One zone a line: QUANTITY SIDE THRESHOLD MODE DELAY_MINUTES [NAME]; '#' starts a comment,
// blank lines are skipped, the name is the rest of the line. Returns the first bad line.
std::optional<ZoneFileError> ParseZoneText(const QString& text, std::vector<AlarmZone>& zones);

// A zone set as ParseZoneText reads it, one line each, the name always written.
QString ZoneText(const std::vector<AlarmZone>& zones);

// The first humidity zone's index when the logger records none.
std::optional<size_t> ZoneWithoutQuantity(const std::vector<AlarmZone>& zones, bool hasHumidity);

// A zone fed the readings of its quantity in time order; a missing reading neither ends a run
// nor adds to its time.
class ZoneCounter {
  public:
    explicit ZoneCounter(const AlarmZone& zone) : m_zone(zone) {}
    void Add(float value, time64 t, span64 interval);
    void BreakRun() { m_run = 0; }
    const ZoneResult& Result() const { return m_result; }
    const AlarmZone& Zone() const { return m_zone; }

  private:
    AlarmZone m_zone;
    ZoneResult m_result;
    span64 m_run = 0;  // the current run's time; 0 outside one
};
