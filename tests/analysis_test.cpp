/*
 * Checks the recording analysis from readings to shown text: the mean kinetic temperature
 * accumulator, the excursion figures and statistics of AnalyseRecording, the caption and value
 * lines StatsLines formats from them, the temperature histogram, and alarm zones from choice and
 * parsing through to row texts. Most cases build a recording through Series, which lays readings
 * 30 minutes apart and runs Evaluate. They pass it to AnalyseRecording and compare its fields or
 * texts with figures worked by hand. Formatted texts follow the global language and unit, so those
 * cases open a LanguageScope first.
 */
#include "recording/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/system_language.h"
#include "recording/analysis_texts.h"
#include "recording/page_texts.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "recording/zone_choice.h"
#include "recording/zone_texts.h"
#include "test_support.h"

namespace {

// A kind-1 recording of the given readings every 30 minutes from 2020-03-05 08:30, with the
// limits as a decoder sets them (in force when lower < upper), evaluated.
std::unique_ptr<CRecording> Series(const std::vector<float>& temps, float lower = 0.0f,
                                   float upper = 5.0f) {
    auto r = NewRecording();
    FillKind1(*r);
    // Both counts are set, since the figures and the list use the shown count while the readings
    // arrays hold m_count entries.
    r->m_count = r->m_shownCount = int(temps.size());
    for (size_t i = 0; i < temps.size(); ++i) r->m_temps[i] = temps[i];
    r->m_tempLower = lower;
    r->m_tempUpper = upper;
    r->m_tempAlarmOn = lower < upper;
    // The expectations compare excursion and zone times with r->m_times, so the times must be
    // filled before Evaluate and the analysis run.
    r->ComputeTimes();
    r->Evaluate();
    return r;
}

// For a constant series the exponential mean is one term repeated, so taking its inverse must
// return the reading itself, within 1e-9, at each end of the energy range and in the middle.
TEST(Mkt, SteadySeriesGivesItsOwnTemperature) {
    // Also far below any logger's range, where the plain sum of exponentials would underflow.
    for (const float t : {-270.0f, -20.0f, 0.0f, 20.0f, 37.5f, 300.0f}) {
        for (const double energy :
             {kMinActivationEnergyKj, kDefaultActivationEnergyKj, kMaxActivationEnergyKj}) {
            MktAccumulator mkt(energy);
            for (int i = 0; i < 5; ++i) mkt.Add(t);
            ASSERT_TRUE(mkt.Celsius()) << t;
            EXPECT_NEAR(*mkt.Celsius(), t, 1e-9) << t << " at " << energy;
        }
    }
}

// Each case goes through the whole AnalyseRecording path rather than the accumulator alone.
// Repeating or reordering readings, as in the second case, must leave the result unchanged.
TEST(Mkt, HandComputedValues) {
    const struct {
        std::vector<float> temps;
        double energy;
        double expected;  // worked out by hand from the formula
    } cases[] = {
        {{20, 30}, kDefaultActivationEnergyKj, 26.2599},
        {{20, 30, 30, 20}, kDefaultActivationEnergyKj, 26.2599},
        {{2, 8, 25, 4}, kDefaultActivationEnergyKj, 15.1449},
        {{2, 8, 25, 4}, 40.0, 12.1242},
        {{2, 8, 25, 4}, 150.0, 18.5176},
        // The energy is kept within 40..150 kJ/mol.
        {{2, 8, 25, 4}, 10.0, 12.1242},
        {{2, 8, 25, 4}, 500.0, 18.5176},
    };
    for (const auto& c : cases) {
        auto r = Series(c.temps);
        const RecordingAnalysis a = AnalyseRecording(*r, c.energy);
        ASSERT_TRUE(a.mkt);
        EXPECT_NEAR(*a.mkt, c.expected, 1e-4) << c.energy;
    }
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = Series({20, 30});
    // The formatted value keeps two decimals: 26.2599 becomes 26.26°C.
    EXPECT_EQ(MktText(AnalyseRecording(*r)), QStringLiteral(u"26.26\u00B0C"));
}

// An empty series and a reading below absolute zero both leave mkt empty. They differ only in the
// text: "no readings" for the first, "not defined" for the second.
TEST(Mkt, UndefinedWithoutReadingsOrBelowAbsoluteZero) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto none = Series({});
    EXPECT_FALSE(AnalyseRecording(*none).mkt);
    EXPECT_EQ(MktText(AnalyseRecording(*none)), QStringLiteral("no readings"));
    auto cold = Series({20, -300});
    EXPECT_FALSE(AnalyseRecording(*cold).mkt);
    EXPECT_EQ(MktText(AnalyseRecording(*cold)), QStringLiteral("not defined"));
}

// The expected figures for one side of the limits. A firstIndex of -1 means no excursion, and the
// first time is then expected to be 0.
struct Side {
    int readings, longestRun, firstIndex;  // -1: none
    double degreeHours;
};

// Worked from "run at the start": 6 and 7 lie above 5, so there are 2 readings in one run of 2
// starting at index 0. Degree-hours are (1 + 2) × 0.5 h = 1.5, and in range is 3 of 5, or 60%.
TEST(Analysis, ExcursionsAtTheStartTheEndAndInTheMiddle) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<float> temps;  // limits 0..5, every 30 minutes
        int readings;
        Side above, below;
        double inRange;
    } cases[] = {
        {"run at the start", {6, 7, 3, 4, 2}, 5, {2, 2, 0, 1.5}, {0, 0, -1, 0}, 60.0},
        {"run at the end", {3, 4, -1, -2, -3}, 5, {0, 0, -1, 0}, {3, 3, 2, 3.0}, 40.0},
        {"runs in the middle",
         {1, 6, 6, 2, 7, 6, 6, -1, 3},
         9,
         {5, 3, 1, 3.0},
         {1, 1, 7, 0.5},
         100.0 / 3},
        {"the limits themselves are in range",
         {5, 0, 5.5f},
         3,
         {1, 1, 2, 0.25},
         {0, 0, -1, 0},
         200.0 / 3},
        {"one side ends the other's run", {6, -1, 6}, 3, {2, 1, 0, 1.0}, {1, 1, 1, 0.5}, 0.0},
        // Missing readings are left out: they neither count nor break a run.
        {"missing readings",
         {6, -1000, 6, nan, 3, -5000},
         3,
         {2, 2, 0, 1.0},
         {0, 0, -1, 0},
         100.0 / 3},
        {"nothing outside", {1, 2, 3}, 3, {0, 0, -1, 0}, {0, 0, -1, 0}, 100.0},
    };
    // In "runs in the middle", the readings above are at indices 1, 2, 4, 5 and 6, so the longest
    // run is 3. Degree-hours are (1+1+2+1+1) × 0.5 = 3.0, and only 3 of the 9 readings are in
    // range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Series(c.temps);
        const SeriesFigures t = AnalyseRecording(*r).temperature;
        EXPECT_EQ(t.readings, c.readings);
        EXPECT_TRUE(t.limitsInForce);
        // The same checks run for the above side and the below side, each paired with its expected
        // Side.
        for (const auto& [got, want] : {std::pair{t.above, c.above}, {t.below, c.below}}) {
            EXPECT_EQ(got.readings, want.readings);
            EXPECT_EQ(got.longestRun, want.longestRun);
            // Each reading beyond a limit counts one full 1800-second interval, so both the total
            // time and the longest time are readings × 1800.
            EXPECT_EQ(got.time, span64(want.readings) * 1800);
            EXPECT_EQ(got.longest, span64(want.longestRun) * 1800);
            EXPECT_EQ(got.first, want.firstIndex < 0 ? 0 : r->m_times[want.firstIndex]);
            EXPECT_NEAR(got.degreeHours, want.degreeHours, 1e-6);
        }
        // In the "missing readings" case the percentage divides by the 3 valid readings, not the 6
        // slots. One valid reading is in range, giving 33.33%.
        EXPECT_NEAR(t.InRangePercent(), c.inRange, 1e-9);
    }
}

// The 8 valid readings {2,4,4,4,5,5,7,9} have a mean of 5. Their squared deviations sum to 32, and
// 32 / 8 = 4, so the spread is 2. This shows the standard deviation divides by n, not n − 1.
TEST(Analysis, MeanAndSpreadLeaveMissingReadingsOut) {
    auto r = Series({2, -1000, 4, 4, std::numeric_limits<float>::quiet_NaN(), 4, 5, 5, 7, 9});
    const SeriesFigures t = AnalyseRecording(*r).temperature;
    EXPECT_EQ(t.readings, 8);
    EXPECT_DOUBLE_EQ(t.mean, 5.0);
    EXPECT_DOUBLE_EQ(t.stdDev, 2.0);
    EXPECT_EQ(t.minimum, 2.0);
    EXPECT_EQ(t.maximum, 9.0);
    // A steady series has no spread at all, not a rounding residue.
    EXPECT_EQ(AnalyseRecording(*Series({21.37f, 21.37f, 21.37f})).temperature.stdDev, 0.0);
}

// The excursion counts must agree with the out-of-limit marks the reading list draws in columns 2
// and 3, across a 5000-reading generated recording.
TEST(Analysis, ExcursionsAreExactlyTheReadingsTheListMarks) {
    auto r = NewRecording();
    SampleSpec spec;
    spec.count = 5000;
    spec.tempLower = 15.0f;
    spec.tempUpper = 22.0f;
    spec.humiLower = 45.0f;
    spec.humiUpper = 60.0f;
    GenerateSampleRecording(*r, spec);
    const RecordingAnalysis a = AnalyseRecording(*r);
    int marked[2] = {0, 0};
    for (int row = 0; row < r->m_shownCount; ++row)
        for (int c = 0; c < 2; ++c) marked[c] += ListCellOutOfLimit(*r, row, c + 2);
    // Both counts must be positive, so the comparisons below cannot pass on an empty match.
    EXPECT_GT(marked[0], 0);
    EXPECT_GT(marked[1], 0);
    EXPECT_EQ(a.temperature.above.readings + a.temperature.below.readings, marked[0]);
    EXPECT_EQ(a.humidity.above.readings + a.humidity.below.readings, marked[1]);
    // Every shown row is either in range or marked, so the two counts must add up to the shown
    // count.
    EXPECT_EQ(a.temperature.inRange + marked[0], r->m_shownCount);
}

TEST(StatsLines, KindOneInCelsius) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    FillKind1(*r);  // 4.10, 5.25, -3.50 every 30 minutes from 08:30, limits 0..5
    const std::vector<StatsLine> lines = StatsLines(AnalyseRecording(*r));
    const std::pair<const char16_t*, const char16_t*> expected[] = {
        {u"readings", u"3"},
        {u"temperature mean", u"1.95\u00B0C"},
        {u"temperature std dev", u"3.88\u00B0C"},
        {u"mean kinetic temperature", u"2.77\u00B0C"},
        {u"above upper temperature limit",
         u"1 readings, 30 min, longest 30 min, first 2020-03-05 09:00, 0.12 degree-hours"},
        {u"below lower temperature limit",
         u"1 readings, 30 min, longest 30 min, first 2020-03-05 09:30, 1.75 degree-hours"},
        {u"temperature in range", u"33.33%"},
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].caption, QString::fromUtf16(expected[i].first));
        EXPECT_EQ(lines[i].value, QString::fromUtf16(expected[i].second));
    }
}

TEST(StatsLines, FahrenheitConvertsLevelsAndDifferencesApart) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/true);
    auto r = NewRecording();
    FillKind1(*r);
    const std::vector<StatsLine> lines = StatsLines(AnalyseRecording(*r));
    EXPECT_EQ(lines[1].value, QStringLiteral(u"35.51\u00B0F"));
    EXPECT_EQ(lines[2].value, QStringLiteral(u"6.99\u00B0F"));  // a spread: 3.88 x 1.8
    EXPECT_EQ(lines[3].value, QStringLiteral(u"36.99\u00B0F"));
    EXPECT_TRUE(lines[5].value.endsWith(QStringLiteral(", 3.15 degree-hours")))
        << lines[5].value.toStdString();
}

// Equal limits (5,5) and inverted limits (8,2) leave no limit in force. The excursion and in-range
// lines then say "no limit", while the reading count is still given.
TEST(StatsLines, LimitsEqualOrOffAndNoReadings) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    for (const auto& [lower, upper] : {std::pair{5.0f, 5.0f}, {8.0f, 2.0f}}) {
        auto r = Series({1, 6, -2}, lower, upper);
        const std::vector<StatsLine> lines = StatsLines(AnalyseRecording(*r));
        for (size_t i : {4u, 5u, 6u}) EXPECT_EQ(lines[i].value, QStringLiteral("no limit"));
        EXPECT_EQ(lines[0].value, QStringLiteral("3"));
    }
    // With no readings but the default limits 0..5 in force, the excursion lines report zero
    // readings instead of "no limit".
    auto empty = Series({});
    const std::vector<StatsLine> lines = StatsLines(AnalyseRecording(*empty));
    EXPECT_EQ(lines[0].value, QStringLiteral("0"));
    for (size_t i : {1u, 2u, 3u, 6u}) EXPECT_EQ(lines[i].value, QStringLiteral("no readings"));
    for (size_t i : {4u, 5u}) EXPECT_EQ(lines[i].value, QStringLiteral("0 readings"));
}

TEST(StatsLines, KindFourAddsHumidityInChinese) {
    LanguageScope zh(kLanguageChinese, /*fahrenheit=*/false);
    auto r = NewRecording();
    FillKind1(*r);
    r->m_id = QStringLiteral("UTH00012345");
    r->m_kind = kKindTempHumi;
    const float humis[] = {50.0f, 85.0f, 90.0f};
    for (int i = 0; i < 3; ++i) r->m_humis[i] = humis[i];
    r->m_humiLower = 30.0f;
    r->m_humiUpper = 80.0f;
    r->m_humiAlarmOn = true;
    r->Evaluate();
    const std::vector<StatsLine> lines = StatsLines(AnalyseRecording(*r));
    // Humidity adds five lines after the seven temperature lines: mean, spread, above, below and
    // in range, at indices 7 to 11.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].caption, QStringLiteral(u"数据条数"));
    EXPECT_EQ(lines[7].caption, QStringLiteral(u"湿度平均值"));
    EXPECT_EQ(lines[7].value, QStringLiteral("75.00%RH"));
    // Humidity {50,85,90} has a mean of 75. Its squared deviations are 625 + 100 + 225 = 950, and
    // √(950/3) ≈ 17.80.
    EXPECT_EQ(lines[8].value, QStringLiteral("17.80%RH"));
    EXPECT_EQ(lines[9].caption, QStringLiteral(u"高于湿度报警上限"));
    // 85 and 90 exceed 80 by 5 and 10, and 15 × 0.5 h = 7.50 %RH·hours over 2 readings.
    EXPECT_EQ(lines[9].value,
              QStringLiteral(u"2 条，60 分钟，最长 60 分钟，首次 2020-03-05 09:00，7.50 %RH·小时"));
    EXPECT_EQ(lines[10].value, QStringLiteral(u"0 条"));
    EXPECT_EQ(lines[11].value, QStringLiteral("33.33%"));
    // Humidity is never converted, whatever the temperature unit.
    g_tempUnit = g_unitF;
    EXPECT_EQ(StatsLines(AnalyseRecording(*r))[7].value, QStringLiteral("75.00%RH"));
}

// With bins of width 1 over 0..4: 0 falls in bin 0, the two 1s in bin 1, 2 in bin 2, and 3.99 with
// both 4s in bin 3. The 10 lies outside the range and -1000 is missing, so neither is counted.
TEST(Histogram, BinsCoverTheRangeAndLeaveMissingReadingsOut) {
    auto r = Series({0, 1, 1, 2, 4, 4, -1000, 10, 3.99f});
    const Histogram h = TemperatureHistogram(*r, 0.0, 4.0, 4);
    // The upper edge falls into the last bin; a reading beyond the range into none.
    EXPECT_EQ(h.counts, (std::vector<int>{1, 2, 1, 3}));
}

}  // namespace

namespace {

// The name is filled after construction because ZoneFieldsName derives it from the other fields.
// This matches the name the zone parser gives a line without one.
AlarmZone Zone(ZoneSide side, float threshold, ZoneMode mode, int delayMinutes,
               ZoneQuantity q = ZoneQuantity::kTemperature) {
    AlarmZone z{q, side, threshold, mode, delayMinutes, {}, 0};
    z.name = ZoneFieldsName(z);
    return z;
}

constexpr float kGone = -1000.0f;  // a missing reading

// What the Analysis page judges with: a preset, or own zones whole or not at all.
TEST(AlarmZones, ChoiceGivesItsZonesOrTheLineAtFault) {
    // A preset choice gives its zones, while own zones come whole or not at all. A line at fault
    // yields no zones and reports its line number, with comment lines counted.
    LanguageScope zh(kLanguageChinese);
    const auto temperatureOnly = Series({4.1f, 9.0f}, 0, 5);
    auto humid = NewRecording();
    GenerateSampleRecording(*humid, SampleSpec());
    const QString own = QStringLiteral(
        "temperature above 8 cumulative 60 warm\n"
        "# comment\n"
        "humidity above 70 single 0 damp\n");
    const struct {
        const char* what;
        ZoneChoice choice;
        const CRecording* recording;
        size_t zones;
        int badLine;  // 0 for none
    } cases[] = {
        {"limits", {false, QStringLiteral("limits"), own}, temperatureOnly.get(), 2, 0},
        {"2-8", {false, QStringLiteral("2-8"), QString()}, temperatureOnly.get(), 2, 0},
        {"unknown preset", {false, QStringLiteral("gone"), QString()}, humid.get(), 4, 0},
        {"own", {true, QStringLiteral("2-8"), own}, humid.get(), 2, 0},
        {"own, humidity without", {true, QString(), own}, temperatureOnly.get(), 0, 3},
        {"own, bad line",
         {true, QString(), own + QStringLiteral("temperature above x single 0")},
         humid.get(),
         0,
         4},
    };
    for (const auto& c : cases) {
        const ChosenZones chosen = ZonesOfChoice(c.choice, *c.recording);
        EXPECT_EQ(chosen.zones.size(), c.zones) << c.what;
        EXPECT_EQ(chosen.error ? chosen.error->line : 0, c.badLine) << c.what;
    }
    const ChosenZones dry = ZonesOfChoice({true, QString(), own}, *temperatureOnly);
    ASSERT_TRUE(dry.error);
    EXPECT_EQ(ZoneFileErrorText(*dry.error),
              QStringLiteral(u"第 3 行：湿度报警区，但此记录仪不记录湿度"));
}

TEST(AlarmZones, RowTextsOfAZone) {
    LanguageScope en(kLanguageEnglish);
    const auto r = Series({4.1f, 9.0f, 9.5f, 4.0f, 9.0f}, 0, 5);
    std::vector<AlarmZone> zones;
    ASSERT_FALSE(ParseZoneText(QStringLiteral("temperature above 8 cumulative 60 warm\n"
                                              "temperature below -5 single 0\n"),
                               zones));
    const RecordingAnalysis a = AnalyseRecording(*r, kDefaultActivationEnergyKj, zones);
    const ZoneRow warm = ZoneRowTexts(a.zones[0], a.zoneResults[0]);
    EXPECT_EQ(warm.cells[kZoneColumnName], QStringLiteral("warm"));
    EXPECT_EQ(warm.cells[kZoneColumnCondition], ZoneConditionText(a.zones[0]));
    EXPECT_EQ(warm.cells[kZoneColumnResult], QStringLiteral("triggered"));
    EXPECT_EQ(warm.cells[kZoneColumnBeyond], MinutesText(90 * 60));
    EXPECT_EQ(warm.cells[kZoneColumnEvents], QStringLiteral("2"));
    EXPECT_EQ(warm.cells[kZoneColumnFirst], QStringLiteral("2020-03-05 09:00"));
    const ZoneRow cold = ZoneRowTexts(a.zones[1], a.zoneResults[1]);
    EXPECT_EQ(cold.cells[kZoneColumnResult], QStringLiteral("not triggered"));
    EXPECT_EQ(cold.cells[kZoneColumnEvents], QStringLiteral("0"));
    EXPECT_TRUE(cold.cells[kZoneColumnFirst].isEmpty());
}

}  // namespace

// Readings every 30 minutes from 2020-03-05 08:30.
TEST(AlarmZones, CasesCountedAsTheStatsCountTime) {
    // Every Series starts at the same time, so the first reading of a one-reading series gives t0,
    // and at(i) is the time of reading i.
    const time64 t0 = Series({0})->m_times[0];
    const auto at = [t0](int i) { return t0 + time64(i) * 1800; };
    using S = ZoneSide;
    using M = ZoneMode;
    const struct {
        const char* what;
        std::vector<float> temps;
        AlarmZone zone;
        ZoneResult expected;
    } cases[] = {
        // Three runs of 30, 60 and 30 minutes: 120 in all, the longest 60.
        {"single, no run longer than 60",
         {9, 5, 9, 9, 5, 9},
         Zone(S::kAbove, 8, M::kSingle, 60),
         {false, 7200, 3600, 3, at(0), 0}},
        {"cumulative, longer than 60 in all",
         {9, 5, 9, 9, 5, 9},
         Zone(S::kAbove, 8, M::kCumulative, 60),
         {true, 7200, 3600, 3, at(0), at(3)}},
        // Longer than: a run of exactly the delay does not trigger, one more reading does.
        {"run equal to the delay",
         {9, 9, 5},
         Zone(S::kAbove, 8, M::kSingle, 60),
         {false, 3600, 3600, 1, at(0), 0}},
        {"run one reading longer",
         {9, 9, 9},
         Zone(S::kAbove, 8, M::kSingle, 60),
         {true, 5400, 5400, 1, at(0), at(2)}},
        // A missing reading neither ends the run nor adds to its time.
        {"missing inside a run",
         {9, kGone, 9, 9},
         Zone(S::kAbove, 8, M::kSingle, 60),
         {true, 5400, 5400, 1, at(0), at(3)}},
        // On the threshold is not beyond it.
        {"on the threshold", {8, 8, 8}, Zone(S::kAbove, 8, M::kSingle, 0), {false, 0, 0, 0, 0, 0}},
        {"below, no delay",
         {3, 1.9f, 2, 1.5f},
         Zone(S::kBelow, 2, M::kSingle, 0),
         {true, 3600, 1800, 2, at(1), at(1)}},
        {"no readings beyond",
         {3, 4},
         Zone(S::kAbove, 8, M::kCumulative, 0),
         {false, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Limits are passed as 0,0, so none are in force and only the zone judges the readings.
        const auto r = Series(c.temps, 0, 0);
        // In the cumulative case the beyond time reaches 30, 60 and then 90 minutes at index 3.
        // That is the first point longer than 60, so triggeredAt is at(3). The single case never
        // triggers because its longest run is exactly 60.
        const RecordingAnalysis a = AnalyseRecording(*r, kDefaultActivationEnergyKj, {c.zone});
        ASSERT_EQ(a.zoneResults.size(), 1u) << c.what;
        const ZoneResult& got = a.zoneResults[0];
        EXPECT_EQ(got.triggered, c.expected.triggered) << c.what;
        // In "missing inside a run", the three valid readings total 90 minutes. The run only
        // passes the 60-minute delay at index 3, not at index 2.
        EXPECT_EQ(got.beyond, c.expected.beyond) << c.what;
        EXPECT_EQ(got.longest, c.expected.longest) << c.what;
        EXPECT_EQ(got.events, c.expected.events) << c.what;
        EXPECT_EQ(got.first, c.expected.first) << c.what;
        EXPECT_EQ(got.triggeredAt, c.expected.triggeredAt) << c.what;
    }
}

// The limits preset turns the in-force limits 0..5 into an above-5 zone and a below-0 zone, each
// single with no delay. Their results must equal the excursion figures exactly.
TEST(AlarmZones, LimitsPresetCountsWhatTheExcursionsCount) {
    const auto r = Series({4.1f, 5.25f, 5.5f, -3.5f, 5.0f, 0.0f}, 0, 5);
    const std::vector<AlarmZone> zones = ZonePreset(QStringLiteral("limits"), *r);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].name, QStringLiteral("temperature above 5.00 single 0"));
    EXPECT_EQ(zones[1].name, QStringLiteral("temperature below 0.00 single 0"));
    const RecordingAnalysis a = AnalyseRecording(*r, kDefaultActivationEnergyKj, zones);
    EXPECT_EQ(a.zoneResults[0].beyond, a.temperature.above.time);
    EXPECT_EQ(a.zoneResults[0].longest, a.temperature.above.longest);
    EXPECT_EQ(a.zoneResults[0].first, a.temperature.above.first);
    EXPECT_EQ(a.zoneResults[1].beyond, a.temperature.below.time);
    EXPECT_TRUE(a.zoneResults[0].triggered);
    // Without limits in force the preset has no zone at all.
    EXPECT_TRUE(ZonePreset(QStringLiteral("limits"), *Series({1}, 0, 0)).empty());
    EXPECT_EQ(ZonePreset(QStringLiteral("2-8"), *r).size(), 2u);
}

TEST(AlarmZones, HumidityZonesOfAKind4Recording) {
    auto r = NewRecording();
    // Humidity limits are given, so the limits preset yields two humidity zones after the two
    // temperature zones.
    SampleSpec spec;
    spec.count = 500;
    spec.humiLower = 45.0f;
    spec.humiUpper = 60.0f;
    GenerateSampleRecording(*r, spec);
    std::vector<AlarmZone> zones = ZonePreset(QStringLiteral("limits"), *r);
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(zones[2].quantity, ZoneQuantity::kHumidity);
    // A humidity threshold of -1000 lies below every valid reading, so this cumulative zone counts
    // all of them.
    zones.push_back(
        Zone(ZoneSide::kAbove, -1000, ZoneMode::kCumulative, 0, ZoneQuantity::kHumidity));
    const RecordingAnalysis a = AnalyseRecording(*r, kDefaultActivationEnergyKj, zones);
    EXPECT_GT(a.zoneResults[2].beyond, 0);
    EXPECT_EQ(a.zoneResults[2].beyond, a.humidity.above.time);
    EXPECT_EQ(a.zoneResults[3].beyond, a.humidity.below.time);
    // Every valid humidity reading lies above -1000.
    EXPECT_EQ(a.zoneResults[4].beyond, span64(a.humidity.readings) * r->m_interval);
}

TEST(AlarmZones, ZoneFileLinesAndTheirFaults) {
    std::vector<AlarmZone> zones;
    EXPECT_FALSE(ParseZoneText(QStringLiteral("# fridge\n\n"
                                              "temperature above 8.0 cumulative 60 fridge-high\n"
                                              "  humidity BELOW -1.5 single 0   dry  air  # low\n"
                                              "temperature below 2 single 15\n"
                                              "temperature above 123456789 single 0 far\n"),
                               zones));
    ASSERT_EQ(zones.size(), 4u);
    EXPECT_EQ(zones[0].name, QStringLiteral("fridge-high"));
    EXPECT_EQ(zones[0].line, 3);
    EXPECT_EQ(zones[1].name, QStringLiteral("dry  air"));
    EXPECT_EQ(zones[1].side, ZoneSide::kBelow);
    EXPECT_FLOAT_EQ(zones[1].threshold, -1.5f);
    EXPECT_EQ(zones[2].name, QStringLiteral("temperature below 2.00 single 15"));
    // Written out and read back, the same zones.
    std::vector<AlarmZone> again;
    EXPECT_FALSE(ParseZoneText(ZoneText(zones), again));
    ASSERT_EQ(again.size(), zones.size());
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_EQ(again[i].name, zones[i].name);
        EXPECT_EQ(again[i].threshold, zones[i].threshold);
    }
    EXPECT_TRUE(ZoneText(zones).contains(QStringLiteral(" 8 cumulative 60 fridge-high\n")));

    // Each faulty line names the first field it fails on, with its line number. A delay must be a
    // whole number of minutes that is not negative.
    const struct {
        const char* text;
        int line;
        ZoneLineProblem problem;
    } bad[] = {
        {"temperature above 8 cumulative", 1, ZoneLineProblem::kFieldCount},
        {"# x\npressure above 8 single 0", 2, ZoneLineProblem::kQuantity},
        {"temperature over 8 single 0", 1, ZoneLineProblem::kSide},
        {"temperature above 8C single 0", 1, ZoneLineProblem::kThreshold},
        {"temperature above 8 average 0", 1, ZoneLineProblem::kMode},
        {"temperature above 8 single 1.5", 1, ZoneLineProblem::kDelay},
        {"temperature above 8 single -1", 1, ZoneLineProblem::kDelay},
    };
    for (const auto& c : bad) {
        zones.clear();
        const auto error = ParseZoneText(QString::fromUtf8(c.text), zones);
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->line, c.line) << c.text;
        EXPECT_EQ(error->problem, c.problem) << c.text;
    }
}
