/*
 * Checks that StretchIntoRecording fills a recording from a stretch of one logger's archived
 * readings the way loading a file would. History builds the readings, and a DownloadTable gives
 * each download's interval and limits. Each case hands over a recording that still carries a
 * battery level, a status and logger limits. It then checks the identity, the trimmed description,
 * the counts, the times, the limits, the extremes and the presence flags, and that those carried
 * values were cleared.
 */
#include "archive/archive_recording.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/system_language.h"
#include "test_support.h"

namespace {

constexpr time64 kT0 = 1'700'000'000;
// Ten minutes between readings, printed as 00:10:00.
constexpr span64 kInterval = 600;

// Readings of one logger: the first from download 9 an hour earlier (left out of the stretch),
// then count readings every ten minutes, the first two from download 1, the rest from download
// 2 with other limits. Temperatures 10, 11, 12, 10 ...; humidities 50 more.
std::vector<HistoryReading> History(int count, int missingAt) {
    std::vector<HistoryReading> h;
    // Index 0 is download 9's reading. The stretch {1, h.size(), ...} starts past it, so its 30
    // and 80 never reach the extremes.
    h.push_back({7, 9, {kT0 - 3600, 30.0f, 80.0f, 0}});
    for (int i = 0; i < count; ++i) {
        // i % 3 cycles 10, 11, 12. Index 2 is the maximum 12, and 10 stays the minimum whichever
        // single reading goes missing.
        const float t = float(10 + i % 3);
        StoredReading s{kT0 + i * kInterval, t, t + 40, 0};
        // A missingAt of -1 matches no index, so no reading goes missing.
        if (i == missingAt) s.temp = s.humi = kMissingReading;
        // Readings 0 and 1 come from download 1, whose limits the recording must take.
        h.push_back({7, i < 2 ? 1 : 2, s});
    }
    return h;
}

TEST(ArchiveRecording, StretchBecomesTheRecordingAsAFileWould) {
    LanguageScope en(kLanguageEnglish);
    const DownloadTable downloads({
        {1, 7, 0, kT0, kInterval, {true, 0.0f, 11.5f, true, 45.0f, 51.5f}},
        {2, 7, 0, kT0, kInterval, {true, -5.0f, 30.0f, true, 10.0f, 90.0f}},
        {9, 7, 0, kT0, 3600, {false, 0, 0, false, 0, 0}},
    });
    // The cases are a temperature logger, a temperature and humidity logger, and one with
    // kMaxReadings + 3 readings that must be cut to kMaxReadings.
    const struct {
        const char* identity;
        int kind;
        int count;
        int missingAt;
        bool cut;
    } cases[] = {
        {"U2500012345", kKindTemp, 5, 1, false},
        {"UTH00012345", kKindTempHumi, 4, 3, false},
        {"UTH00012345", kKindTempHumi, kMaxReadings + 3, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const bool humidity = c.kind == kKindTempHumi;
        const std::vector<HistoryReading> h = History(c.count, c.missingAt);
        const ArchivedLogger logger{7,       QString::fromLatin1(c.identity),
                                    c.kind,  QStringLiteral("  Cold room 3 "),
                                    kT0,     kT0,
                                    c.count, 2};
        // These are values the stretch must reset: battery 0, status invalid, no logger limits.
        auto r = NewRecording();
        r->m_batteryLevel = 4;
        r->m_statusValid = true;
        r->m_loggerLimits = AlarmLimits{};

        // The stretch runs from index 1 to the end of h, skipping download 9's reading; the call
        // returns whether it cut the stretch.
        const bool cut = StretchIntoRecording(*r, logger, h, {1, h.size(), kInterval}, downloads);

        const int n = c.cut ? kMaxReadings : c.count;
        EXPECT_EQ(cut, c.cut);
        EXPECT_EQ(r->m_id, QString::fromLatin1(c.identity));
        EXPECT_EQ(r->m_kind, c.kind);
        EXPECT_EQ(r->m_description, QStringLiteral("Cold room 3"));
        EXPECT_EQ(r->m_count, n);
        EXPECT_EQ(r->m_shownCount, n);
        EXPECT_EQ(r->m_startTime, kT0);
        // Five readings stop at kT0 + 2400.
        EXPECT_EQ(r->m_stopTime, kT0 + (n - 1) * kInterval);
        EXPECT_EQ(r->m_times[n - 1], r->m_stopTime);
        EXPECT_EQ(r->m_interval, kInterval);
        EXPECT_EQ(r->m_intervalText, QStringLiteral("00:10:00"));
        // The limits of the download that brought the first reading.
        EXPECT_TRUE(r->m_tempAlarmOn);
        EXPECT_EQ(r->m_tempUpper, 11.5f);
        EXPECT_EQ(r->m_humiAlarmOn, humidity);
        EXPECT_EQ(r->m_humiUpper, humidity ? 51.5f : 0.0f);
        EXPECT_EQ(r->m_temps[2], 12.0f);
        // With a missingAt of -1 this checks index 0, which holds 10.
        const int missing = std::max(c.missingAt, 0);
        EXPECT_EQ(r->m_temps[missing], c.missingAt >= 0 ? kMissingReading : 10.0f);
        // A temperature logger's humidity reads missing, not the 50 that History gave it.
        EXPECT_EQ(r->m_humis[0], humidity ? 50.0f : kMissingReading);
        // A missing reading is no minimum.
        EXPECT_EQ(r->m_evalMin, 10.0f);
        EXPECT_EQ(r->m_evalMax, 12.0f);
        EXPECT_EQ(r->m_humiMin, humidity ? 50.0f : 0.0f);
        const int present = kPresentId | kPresentStart | kPresentStop | kPresentInterval |
                            kPresentCount | kPresentDescription | kPresentTempMax |
                            kPresentTempUpper;
        EXPECT_EQ(r->m_present & present, present);
        EXPECT_EQ(bool(r->m_present & kPresentHumiAvg), humidity);
        EXPECT_TRUE(r->m_dataState & kDataReadings);
        EXPECT_EQ(r->m_batteryLevel, 0);
        EXPECT_FALSE(r->m_statusValid);
        EXPECT_FALSE(r->m_loggerLimits.has_value());
    }
}

}  // namespace
