/*
 * Fills a recording with synthetic readings from a SampleSpec: a daily sine swing plus a weekly
 * drift and seeded Gaussian noise, with humidity moving opposite to temperature for kinds that
 * have it. Statistics, texts and times are then set, ending with ComputeTimes and Evaluate.
 */
#include "recording/sample_recording.h"

#include <algorithm>
#include <cmath>
#include <random>

QString SampleIdentity(int kind) {
    return QString::fromLatin1(KindInfo(kind).sampleIdentity);
}

namespace {

// Rounds to the nearest hundredth, matching the two-decimal number fields: 21.456 gives
// lround(2145.6) = 2146, so 21.46.
float Hundredths(double v) {
    return float(std::lround(v * 100.0)) / 100.0f;
}

}  // namespace

void GenerateSampleRecording(CRecording& r, const SampleSpec& spec) {
    const LoggerKindInfo& kind = KindInfo(spec.kind);
    r.Reset();
    r.m_kind = spec.kind;
    r.m_id = SampleIdentity(spec.kind);
    r.m_count = std::clamp(spec.count, 0, kMaxReadings);
    r.m_interval = span64(spec.intervalMinutes) * 60;
    r.m_startTime = MakeLocalTime(spec.start);
    // Example: 144 readings every 10 minutes end 143 × 600 = 85800 seconds after the start; with
    // no readings the stop equals the start.
    r.m_stopTime = r.m_startTime + r.m_interval * std::max(r.m_count - 1, 0);
    r.m_stopped = true;

    std::mt19937 rng(spec.seed);
    std::normal_distribution<double> noise(0.0, 0.15);
    const double pi = std::acos(-1.0);
    double sumT = 0, sumH = 0;
    float maxT = -1e9f, minT = 1e9f, maxH = -1e9f, minH = 1e9f;
    for (int i = 0; i < r.m_count; ++i) {
        const double hours =
            spec.start.hour + spec.start.minute / 60.0 + double(i) * spec.intervalMinutes / 60.0;
        // Zero at 09:00 and 21:00 with its peak at 15:00, so temperature swings about 15 to 27 °C
        // before drift and noise.
        const double day = std::sin(2 * pi * (hours - 9.0) / 24.0);
        const double drift = 1.5 * std::sin(2 * pi * hours / (24.0 * 7));
        const float t = Hundredths(21.0 + 6.0 * day + drift + noise(rng));
        r.m_temps[i] = t;
        sumT += t;
        maxT = std::max(maxT, t);
        minT = std::min(minT, t);
        if (kind.humidity) {
            // This second noise draw per reading means one seed gives a humidity kind a different
            // temperature series than a kind without humidity.
            const float h = Hundredths(std::clamp(55.0 - 15.0 * day + 4 * noise(rng), 0.0, 100.0));
            r.m_humis[i] = h;
            sumH += h;
            maxH = std::max(maxH, h);
            minH = std::min(minH, h);
        }
    }
    // Without readings the ±1e9 starting values are never stored; the figures become 0.
    const bool any = r.m_count > 0;
    r.m_tempMax = any ? maxT : 0;
    r.m_tempMin = any ? minT : 0;
    r.m_tempAvg = any ? Hundredths(sumT / r.m_count) : 0;
    if (kind.alarmLimits) {
        r.m_tempUpper = spec.tempUpper;
        r.m_tempLower = spec.tempLower;
        r.m_tempAlarmOn = r.m_tempLower < r.m_tempUpper;
    }
    if (kind.humidity) {
        r.m_humiMax = any ? maxH : 0;
        r.m_humiMin = any ? minH : 0;
        r.m_humiAvg = any ? Hundredths(sumH / r.m_count) : 0;
        r.m_humiUpper = spec.humiUpper;
        r.m_humiLower = spec.humiLower;
        r.m_humiAlarmOn = r.m_humiLower < r.m_humiUpper;
    }

    LocalFields f;
    BreakDownLocalTime(r.m_startTime, f);
    r.m_startText = DateTimeText(f);
    BreakDownLocalTime(r.m_stopTime, f);
    r.m_stopText = DateTimeText(f);
    r.m_intervalText = SpanText(r.m_interval);
    r.m_countText = QString::number(r.m_count);
    r.m_present = kPresentId | kPresentStart | kPresentStop | kPresentInterval | kPresentCount;
    if (spec.description.isEmpty())
        r.SetDefaultDescription();
    else
        r.m_description = spec.description;
    r.m_present |= kPresentDescription;

    r.m_dataState |= kDataReadings;
    r.m_shownCount = r.m_count;
    // Runs only after count, start and interval are final, since it reads all three.
    r.ComputeTimes();
    r.Evaluate();
}
