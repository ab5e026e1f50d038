#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "recording/alarm_zones.h"
#include "recording/recording.h"

// What a cold-chain user is judged on, computed from the evaluated readings in one pass:
// mean, spread, mean kinetic temperature, excursions beyond the alarm limits in force and the
// share of readings in range. Values are in the stored units (degrees C, %RH); readings the
// evaluation marks missing are left out of every figure.

constexpr double kGasConstant = 8.3144621;             // J/(mol K)
constexpr double kDefaultActivationEnergyKj = 83.144;  // kJ/mol, the pharmacopoeias' default
constexpr double kMinActivationEnergyKj = 40.0;
constexpr double kMaxActivationEnergyKj = 150.0;
constexpr double kZeroCelsiusKelvin = 273.15;

// The mean kinetic temperature, fed one reading at a time. The exponentials are summed
// relative to the largest one seen so far, so no reading underflows whatever the energy.
class MktAccumulator {
  public:
    explicit MktAccumulator(double activationEnergyKj = kDefaultActivationEnergyKj);
    void Add(double celsius);
    // Degrees C; none without readings or when one lies at or below absolute zero.
    std::optional<double> Celsius() const;

  private:
    double m_energyOverR;  // dH / R, kelvin
    double m_largest = 0;  // largest exponent -dH/(R T) so far
    double m_sum = 0;      // sum of exp(exponent - m_largest)
    long m_count = 0;
    bool m_belowAbsoluteZero = false;
};

// Readings on one side of the limits.
struct Excursion {
    int readings = 0;
    int longestRun = 0;      // consecutive readings outside; a missing one does not break it
    span64 time = 0;         // readings x interval
    span64 longest = 0;      // longestRun x interval
    time64 first = 0;        // time of the first reading outside; 0 without one
    double degreeHours = 0;  // sum of |value - limit| x interval in hours, stored unit
};

struct SeriesFigures {
    int readings = 0;  // valid readings
    double mean = 0;
    double stdDev = 0;  // population
    double minimum = 0, maximum = 0;
    bool limitsInForce = false;
    Excursion above, below;
    int inRange = 0;
    // Share of the valid readings within the limits, per cent; 0 without readings.
    double InRangePercent() const;
};

struct RecordingAnalysis {
    SeriesFigures temperature;
    std::optional<double> mkt;  // degrees C
    bool hasHumidity = false;
    SeriesFigures humidity;
    std::vector<AlarmZone> zones;         // as given to the pass
    std::vector<ZoneResult> zoneResults;  // one for each zone, in their order
};

// The limits a reading is judged against: a history's readings each keep those of the download
// that brought them.
struct ReadingLimits {
    bool tempOn = false;
    float tempLower = 0, tempUpper = 0;
    bool humiOn = false;
    float humiLower = 0, humiUpper = 0;
};

// The analysis fed one reading at a time, in time order. Each reading stands for its interval
// (the time beyond a limit is the sum of those of the readings beyond it); a gap in a history
// ends the runs beyond a limit.
class AnalysisPass {
  public:
    // The activation energy is clamped to 40..150 kJ/mol.
    AnalysisPass(bool hasHumidity, double activationEnergyKj = kDefaultActivationEnergyKj);
    ~AnalysisPass();
    AnalysisPass(const AnalysisPass&) = delete;
    AnalysisPass& operator=(const AnalysisPass&) = delete;

    // Zones judged in the same pass; a humidity zone without humidity sees no readings.
    void SetZones(const std::vector<AlarmZone>& zones);
    void Add(time64 t, float temp, float humi, const ReadingLimits& limits, span64 interval);
    // Limits in force over what is analysed, also where it has no readings.
    void NoteLimits(const ReadingLimits& limits);
    void BreakRuns();
    RecordingAnalysis Finish();

  private:
    struct Sums;
    std::unique_ptr<Sums> m_sums;
};

// The readings the analysis covers: those the record list shows.
int AnalysedCount(const CRecording& r);

// The activation energy is clamped to 40..150 kJ/mol.
RecordingAnalysis AnalyseRecording(const CRecording& r,
                                   double activationEnergyKj = kDefaultActivationEnergyKj,
                                   const std::vector<AlarmZone>& zones = {});

// The same over the readings first..last (indices into the recording's arrays, within what
// the record list shows).
RecordingAnalysis AnalyseReadings(const CRecording& r, int first, int last,
                                  double activationEnergyKj, const std::vector<AlarmZone>& zones);

// Counts of the valid temperature readings in equal bins from low to high (degrees C); a
// reading on the upper edge goes into the last bin. Made for the histogram picture.
struct Histogram {
    double low = 0, high = 0;
    std::vector<int> counts;
};
Histogram TemperatureHistogram(const CRecording& r, double low, double high, int bins);
