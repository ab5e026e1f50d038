/*
 * Computes a recording's figures in one pass over its readings. Each reading goes to two
 * SeriesPass objects (temperature, humidity), an MktAccumulator and the zone counters of its
 * quantity, and Finish turns the running sums into a RecordingAnalysis. SetZones must come before
 * the first Add, because calling it again discards the counters and their counts. BreakRuns ends
 * the current runs beyond the limits and the zones at a gap, without touching the totals.
 */
#include "recording/analysis.h"

#include <algorithm>
#include <cmath>

#include "recording/alarm_rule.h"

// dH / R in kelvin; the default 83.144 kJ/mol gives 83144 / 8.3144621, about 10000 K.
MktAccumulator::MktAccumulator(double activationEnergyKj)
    : m_energyOverR(activationEnergyKj * 1000.0 / kGasConstant) {}

void MktAccumulator::Add(double celsius) {
    const double kelvin = celsius + kZeroCelsiusKelvin;
    // The negated test also catches NaN. Such a reading is not counted, and Celsius then gives no
    // result at all.
    if (!(kelvin > 0)) {
        m_belowAbsoluteZero = true;
        return;
    }
    const double exponent = -m_energyOverR / kelvin;
    if (m_count == 0) {
        m_largest = exponent;
        m_sum = 1.0;
    } else if (exponent > m_largest) {
        m_sum = m_sum * std::exp(m_largest - exponent) + 1.0;
        m_largest = exponent;
    } else {
        m_sum += std::exp(exponent - m_largest);
    }
    ++m_count;
}

std::optional<double> MktAccumulator::Celsius() const {
    if (m_count == 0 || m_belowAbsoluteZero) return std::nullopt;
    // ln of the mean of exp(exponent). For one reading at 20 C this is -dH/(R x 293.15), and the
    // next line gives back 293.15 - 273.15 = 20.
    const double lnMean = m_largest + std::log(m_sum / double(m_count));
    return m_energyOverR / -lnMean - kZeroCelsiusKelvin;
}

double SeriesFigures::InRangePercent() const {
    // For example, 45 readings in range out of 50 gives 90.
    return readings > 0 ? 100.0 * double(inRange) / double(readings) : 0.0;
}

int AnalysedCount(const CRecording& r) {
    return std::clamp(r.m_shownCount, 0, kMaxReadings);
}

namespace {

// Running sums of one series; the values are shifted by the first one so that a steady series
// has no spread at all and long series lose no precision.
struct SeriesPass {
    SeriesFigures& out;
    double shift = 0, sum = 0, sumSquares = 0;
    int runAbove = 0, runBelow = 0;
    span64 spanAbove = 0, spanBelow = 0;

    explicit SeriesPass(SeriesFigures& figures) : out(figures) {}

    void Add(float value, time64 t, bool alarmOn, float lower, float upper, span64 interval) {
        // Marked before the validity check, so limits count as in force even over missing
        // readings.
        out.limitsInForce = out.limitsInForce || alarmOn;
        if (!ReadingValid(value)) return;
        const double v = value;
        // The first valid reading becomes the shift, so for readings 5, 5 every d is 0 and the
        // spread is exactly 0.
        if (out.readings == 0) {
            shift = v;
            out.minimum = out.maximum = v;
        }
        ++out.readings;
        const double d = v - shift;
        sum += d;
        sumSquares += d * d;
        out.minimum = std::min(out.minimum, v);
        out.maximum = std::max(out.maximum, v);
        const double hours = double(interval) / 3600.0;
        switch (SideOfLimits(value, alarmOn, lower, upper)) {
            case LimitSide::kInRange:
                ++out.inRange;
                BreakRuns();
                break;
            case LimitSide::kAbove:
                // Going above ends any run below and keeps the run above going. The same holds the
                // other way round below.
                Outside(out.above, runAbove, spanAbove, t, interval);
                out.above.degreeHours += (v - double(upper)) * hours;
                runBelow = 0;
                spanBelow = 0;
                break;
            case LimitSide::kBelow:
                Outside(out.below, runBelow, spanBelow, t, interval);
                out.below.degreeHours += (double(lower) - v) * hours;
                runAbove = 0;
                spanAbove = 0;
                break;
        }
    }

    void BreakRuns() {
        runAbove = runBelow = 0;
        spanAbove = spanBelow = 0;
    }

    static void Outside(Excursion& e, int& run, span64& span, time64 t, span64 interval) {
        // The post-increment records the first outside reading's time only when the count was 0.
        if (e.readings++ == 0) e.first = t;
        e.time += interval;
        e.longestRun = std::max(e.longestRun, ++run);
        span += interval;
        e.longest = std::max(e.longest, span);
    }

    void Finish() {
        if (out.readings > 0) {
            const double n = out.readings;
            out.mean = shift + sum / n;
            // Population variance (sum d^2 - (sum d)^2 / n) / n, clamped at 0 against rounding
            // that leaves a tiny negative value.
            out.stdDev = std::sqrt(std::max(0.0, (sumSquares - sum * sum / n) / n));
        }
    }
};

}  // namespace

struct AnalysisPass::Sums {
    RecordingAnalysis result;
    MktAccumulator mkt;
    // temps and humis bind to fields of result, which is declared before them and so is built
    // first.
    SeriesPass temps{result.temperature};
    SeriesPass humis{result.humidity};
    std::vector<ZoneCounter> tempZones, humiZones;
    explicit Sums(double energy) : mkt(energy) {}
};

AnalysisPass::AnalysisPass(bool hasHumidity, double activationEnergyKj)
    : m_sums(std::make_unique<Sums>(
          std::clamp(activationEnergyKj, kMinActivationEnergyKj, kMaxActivationEnergyKj))) {
    m_sums->result.hasHumidity = hasHumidity;
}

AnalysisPass::~AnalysisPass() = default;

void AnalysisPass::SetZones(const std::vector<AlarmZone>& zones) {
    Sums& s = *m_sums;
    s.result.zones = zones;
    s.tempZones.clear();
    s.humiZones.clear();
    for (const AlarmZone& z : zones)
        (z.quantity == ZoneQuantity::kTemperature ? s.tempZones : s.humiZones).emplace_back(z);
}

void AnalysisPass::Add(time64 t, float temp, float humi, const ReadingLimits& limits,
                       span64 interval) {
    Sums& s = *m_sums;
    s.temps.Add(temp, t, limits.tempOn, limits.tempLower, limits.tempUpper, interval);
    // MKT takes only valid readings. The series and zone counters get every reading and handle
    // missing ones themselves.
    if (ReadingValid(temp)) s.mkt.Add(temp);
    for (ZoneCounter& z : s.tempZones) z.Add(temp, t, interval);
    // Without humidity the humidity reading is ignored, so humidity zones see nothing.
    if (s.result.hasHumidity) {
        s.humis.Add(humi, t, limits.humiOn, limits.humiLower, limits.humiUpper, interval);
        for (ZoneCounter& z : s.humiZones) z.Add(humi, t, interval);
    }
}

// The limits are noted apart from Add, so that a range without readings still reports them in
// force.
void AnalysisPass::NoteLimits(const ReadingLimits& limits) {
    RecordingAnalysis& a = m_sums->result;
    a.temperature.limitsInForce = a.temperature.limitsInForce || limits.tempOn;
    a.humidity.limitsInForce = a.humidity.limitsInForce || limits.humiOn;
}

void AnalysisPass::BreakRuns() {
    m_sums->temps.BreakRuns();
    m_sums->humis.BreakRuns();
    for (ZoneCounter& z : m_sums->tempZones) z.BreakRun();
    for (ZoneCounter& z : m_sums->humiZones) z.BreakRun();
}

RecordingAnalysis AnalysisPass::Finish() {
    Sums& s = *m_sums;
    s.temps.Finish();
    s.result.mkt = s.mkt.Celsius();
    if (s.result.hasHumidity)
        s.humis.Finish();
    else
        s.result.humidity = SeriesFigures();
    // Back in the order the zones were given.
    s.result.zoneResults.clear();
    // Each zone takes the next counter of its quantity, matching the order SetZones filled them.
    // Zones T, H, T give tempZones[0], humiZones[0], tempZones[1].
    size_t temp = 0, humi = 0;
    for (const AlarmZone& z : s.result.zones) {
        const bool isTemp = z.quantity == ZoneQuantity::kTemperature;
        s.result.zoneResults.push_back(isTemp ? s.tempZones[temp++].Result()
                                              : s.humiZones[humi++].Result());
    }
    return s.result;
}

RecordingAnalysis AnalyseRecording(const CRecording& r, double activationEnergyKj,
                                   const std::vector<AlarmZone>& zones) {
    // With nothing shown, last is -1 and the loop runs zero times.
    return AnalyseReadings(r, 0, AnalysedCount(r) - 1, activationEnergyKj, zones);
}

RecordingAnalysis AnalyseReadings(const CRecording& r, int first, int last,
                                  double activationEnergyKj, const std::vector<AlarmZone>& zones) {
    AnalysisPass pass(KindInfo(r.m_kind).humidity, activationEnergyKj);
    pass.SetZones(zones);
    // Every reading is judged against the recording's own current limits.
    const ReadingLimits limits{r.m_tempAlarmOn, r.m_tempLower, r.m_tempUpper,
                               r.m_humiAlarmOn, r.m_humiLower, r.m_humiUpper};
    pass.NoteLimits(limits);
    // last is clamped to the shown readings, and first is clamped to 0 on the next lines.
    const int end = std::min(last + 1, AnalysedCount(r));
    const float* series = r.m_series.get();
    const float* humidity = r.m_humis.get();
    for (int i = std::max(first, 0); i < end; ++i)
        pass.Add(r.m_times[i], series[i], humidity[i], limits, r.m_interval);
    return pass.Finish();
}

Histogram TemperatureHistogram(const CRecording& r, double low, double high, int bins) {
    Histogram h;
    h.low = low;
    h.high = high;
    h.counts.assign(size_t(std::max(bins, 1)), 0);
    const double width = high - low;
    // With no positive width, or a NaN width, all counts stay 0.
    if (!(width > 0)) return h;
    const int last = int(h.counts.size()) - 1;
    const int n = AnalysedCount(r);
    for (int i = 0; i < n; ++i) {
        const float v = r.m_series[i];
        if (!ReadingValid(v) || v < low || v > high) continue;
        // The bin is the fraction of the width times the bin count. With 0..10 in 5 bins, 3.9
        // gives bin 1, and 10 gives 5, which is moved into the last bin, 4.
        const int bin = std::min(last, int((double(v) - low) / width * double(last + 1)));
        ++h.counts[size_t(bin)];
    }
    return h;
}
