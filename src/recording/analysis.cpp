#include "recording/analysis.h"

#include <algorithm>
#include <cmath>

#include "recording/alarm_rule.h"

MktAccumulator::MktAccumulator(double activationEnergyKj)
    : m_energyOverR(activationEnergyKj * 1000.0 / kGasConstant) {}

void MktAccumulator::Add(double celsius) {
    const double kelvin = celsius + kZeroCelsiusKelvin;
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
    const double lnMean = m_largest + std::log(m_sum / double(m_count));
    return m_energyOverR / -lnMean - kZeroCelsiusKelvin;
}

double SeriesFigures::InRangePercent() const {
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
    bool alarmOn;
    float lower, upper;
    double shift = 0, sum = 0, sumSquares = 0;
    int runAbove = 0, runBelow = 0;
    double excessAbove = 0, excessBelow = 0;  // degree x readings, made hours at the end

    SeriesPass(SeriesFigures& figures, bool on, float low, float high)
        : out(figures), alarmOn(on), lower(low), upper(high) {
        out.limitsInForce = on;
    }

    void Add(float value, int index, const CRecording& r) {
        if (!ReadingValid(value)) return;
        const double v = value;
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
        switch (SideOfLimits(value, alarmOn, lower, upper)) {
            case LimitSide::kInRange:
                ++out.inRange;
                runAbove = runBelow = 0;
                break;
            case LimitSide::kAbove:
                Outside(out.above, runAbove, index, r);
                excessAbove += v - double(upper);
                runBelow = 0;
                break;
            case LimitSide::kBelow:
                Outside(out.below, runBelow, index, r);
                excessBelow += double(lower) - v;
                runAbove = 0;
                break;
        }
    }

    static void Outside(Excursion& e, int& run, int index, const CRecording& r) {
        if (e.readings++ == 0) e.first = r.m_times[index];
        e.longestRun = std::max(e.longestRun, ++run);
    }

    void Finish(span64 interval) {
        if (out.readings > 0) {
            const double n = out.readings;
            out.mean = shift + sum / n;
            out.stdDev = std::sqrt(std::max(0.0, (sumSquares - sum * sum / n) / n));
        }
        const double hours = double(interval) / 3600.0;
        for (auto [e, excess] : {std::pair{&out.above, excessAbove}, {&out.below, excessBelow}}) {
            e->time = span64(e->readings) * interval;
            e->longest = span64(e->longestRun) * interval;
            e->degreeHours = excess * hours;
        }
    }
};

}  // namespace

RecordingAnalysis AnalyseRecording(const CRecording& r, double activationEnergyKj) {
    RecordingAnalysis a;
    a.hasHumidity = KindInfo(r.m_kind).humidity;
    MktAccumulator mkt(
        std::clamp(activationEnergyKj, kMinActivationEnergyKj, kMaxActivationEnergyKj));
    SeriesPass temps(a.temperature, r.m_tempAlarmOn, r.m_tempLower, r.m_tempUpper);
    SeriesPass humis(a.humidity, r.m_humiAlarmOn, r.m_humiLower, r.m_humiUpper);
    const int n = AnalysedCount(r);
    const float* series = r.m_series.get();
    const float* humidity = r.m_humis.get();
    for (int i = 0; i < n; ++i) {
        const float t = series[i];
        temps.Add(t, i, r);
        if (ReadingValid(t)) mkt.Add(t);
        if (a.hasHumidity) humis.Add(humidity[i], i, r);
    }
    temps.Finish(r.m_interval);
    a.mkt = mkt.Celsius();
    if (a.hasHumidity)
        humis.Finish(r.m_interval);
    else
        a.humidity = SeriesFigures();
    return a;
}

Histogram TemperatureHistogram(const CRecording& r, double low, double high, int bins) {
    Histogram h;
    h.low = low;
    h.high = high;
    h.counts.assign(size_t(std::max(bins, 1)), 0);
    const double width = high - low;
    if (!(width > 0)) return h;
    const int last = int(h.counts.size()) - 1;
    const int n = AnalysedCount(r);
    for (int i = 0; i < n; ++i) {
        const float v = r.m_series[i];
        if (!ReadingValid(v) || v < low || v > high) continue;
        const int bin = std::min(last, int((double(v) - low) / width * double(last + 1)));
        ++h.counts[size_t(bin)];
    }
    return h;
}
