#include <gtest/gtest.h>

#include "fakes.h"
#include "link/decoding.h"
#include "link/logger_link.h"
#include "link/records.h"
#include "link/wire.h"
#include "platform/system_language.h"
#include "recording/units.h"
#include "test_support.h"

namespace {

constexpr std::uint8_t kSummary[7] = {0xC3, 's', 'u', 'm', 0, 0, 0};

// A USB summary reply of a kind-4 logger: 7 echo bytes and a 50-byte body.
Bytes Kind4Reply(std::uint16_t countBytes = 80) {
    Bytes r(57, 0);
    std::copy(kSummary, kSummary + 7, r.begin());
    const char* id = "UTH00012345";
    std::copy(id, id + 11, r.begin() + 7);
    const std::uint8_t start[6] = {30, 8, 5, 3, 20, 20};  // 2020-03-05 08:30
    const std::uint8_t stop[6] = {30, 8, 6, 3, 20, 20};
    std::copy(start, start + 6, r.begin() + 19);
    std::copy(stop, stop + 6, r.begin() + 26);
    wire::PutBE16(&r[32], 90);      // 01:30
    wire::PutBE16(&r[34], 0x09C4);  // 25.00
    wire::PutBE16(&r[36], 0xFDF3);  // -5.25
    wire::PutBE16(&r[38], 8000);    // 80.00 %RH
    wire::PutBE16(&r[40], 3000);
    wire::PutBE16(&r[42], 2210);  // statistics 22.10 / -2.00 / 10.00
    wire::PutBE16(&r[44], 0xFF38);
    wire::PutBE16(&r[46], 1000);
    wire::PutBE16(&r[48], 7000);
    wire::PutBE16(&r[50], 4000);
    wire::PutBE16(&r[52], 5500);
    wire::PutBE16(&r[54], countBytes);
    return r;
}

Bytes Kind1Reply() {
    Bytes r(47, 0);
    std::copy(kSummary, kSummary + 7, r.begin());
    const char* id = "U2500012345";
    std::copy(id, id + 11, r.begin() + 7);
    const std::uint8_t start[6] = {0, 0, 1, 1, 14, 20};
    const std::uint8_t stop[6] = {0, 10, 1, 13, 14, 20};  // month 13: unusable
    std::copy(start, start + 6, r.begin() + 19);
    std::copy(stop, stop + 6, r.begin() + 32);
    wire::PutBE16(&r[25], 1500);  // minutes: shows as 01:00:00
    r[27] = 0x80;                 // -2.00 in sign and magnitude
    r[28] = 0xC8;
    r[29] = 0x82;  // -5.25
    r[30] = 0x0D;
    wire::PutBE16(&r[44], 41);  // bytes in use: 20 readings, the odd byte dropped
    return r;
}

class LinkUsbTest : public ::testing::Test {
  protected:
    LanguageScope language{kLanguageEnglish};
    std::unique_ptr<CRecording> r = NewRecording();
    ScriptedCh375 chip;
    RecordedEvents events;
    CLoggerLink link{*r, chip, events};
};

TEST(Wire, ByteExamples) {
    const struct {
        std::uint8_t high, low;
        float value;
    } values[] = {{0xFF, 0x38, -2.0f},  {0x80, 0x00, 0.0f},   {0x09, 0xC4, 25.0f},
                  {0xFF, 0xFF, -0.01f}, {0xFD, 0xF3, -5.25f}, {0x7F, 0xFF, 327.67f}};
    for (const auto& v : values) EXPECT_EQ(wire::DecodeValue(v.high, v.low), v.value);
    EXPECT_EQ(wire::DecodeSignMagnitude(0x80, 0xC8), -2.0f);
    EXPECT_EQ(wire::DecodeSignMagnitude(0x82, 0x0D), -5.25f);

    const std::uint8_t abc[3] = {0x61, 0x62, 0x63};
    EXPECT_EQ(wire::Checksum(abc, 3), 0x1C4u);
}

TEST(Records, LimitsAndIntervalEncodings) {
    ConfigSettings s;
    s.id = QStringLiteral("U2500012345");
    s.start = MakeLocalTime({2030, 1, 2, 3, 4, 0});
    s.intervalMinutes = 90;  // 01:30
    s.tempUpper = -5.0;
    s.tempLower = -5.25;
    const time64 now = MakeLocalTime({2026, 12, 12, 21, 0, 7});

    const Bytes k1 = BuildUsbConfigRecord(1, s, now);
    ASSERT_EQ(k1.size(), 40u);
    const QByteArray id = s.id.toLatin1();
    EXPECT_EQ(Bytes(k1.begin() + 7, k1.begin() + 18), Bytes(id.begin(), id.end()));
    EXPECT_EQ(Bytes(k1.begin() + 18, k1.begin() + 25), (Bytes{0, 4, 3, 2, 1, 30, 20}));
    EXPECT_EQ(Bytes(k1.begin() + 25, k1.begin() + 31), (Bytes{0x00, 0x5A, 0x81, 0xF4, 0x82, 0x0D}));
    EXPECT_EQ(Bytes(k1.begin() + 31, k1.begin() + 38), (Bytes{7, 0, 21, 12, 12, 26, 20}));

    s.humiUpper = 80.0;
    s.humiLower = 30.5;
    const Bytes k4 = BuildUsbConfigRecord(4, s, now);
    ASSERT_EQ(k4.size(), 42u);
    EXPECT_EQ(Bytes(k4.begin() + 25, k4.begin() + 32), (Bytes{7, 0, 21, 12, 12, 26, 20}));
    EXPECT_EQ(Bytes(k4.begin() + 32, k4.begin() + 42),
              (Bytes{0x00, 0x5A, 0xFE, 0x0C, 0xFD, 0xF3, 0x1F, 0x40, 0x0B, 0xEA}));
    EXPECT_EQ(BuildUsbConfigRecord(3, s, now).size(), 40u);

    const Bytes serial = BuildSerialConfigPayload(s, now);
    ASSERT_EQ(serial.size(), 35u);
    EXPECT_EQ(Bytes(serial.begin() + 7, serial.begin() + 11), (Bytes{'U', '2', '5', '0'}));
    EXPECT_EQ(Bytes(serial.begin() + 25, serial.begin() + 35),
              (Bytes{0x5A, 0x00, 0x0C, 0xFE, 0xF3, 0xFD, 0x40, 0x1F, 0xEA, 0x0B}));

    // A start already past is replaced by the current time; Fahrenheit limits are converted
    // to the nearest hundredth.
    s.start = now - 3600;
    s.fahrenheit = true;
    s.tempUpper = 41.0;  // 5.00 C
    s.tempLower = 22.1;  // -5.4999... C: -550, where truncation gave -549
    const Bytes past = BuildUsbConfigRecord(3, s, now);
    EXPECT_EQ(Bytes(past.begin() + 18, past.begin() + 25), (Bytes{7, 0, 21, 12, 12, 26, 20}));
    EXPECT_EQ(wire::GetBE16(&past[34]), 500);
    EXPECT_EQ(std::int16_t(wire::GetBE16(&past[36])), -550);
}

// Every byte of a kind-3 USB record and of the serial record's frame, written out: the simulated
// logger and the decoders read the same field positions as the builders, so only literal bytes
// catch a field at a wrong place. Each time field has its own values, so a swap shows.
TEST(Records, ConfigurationFieldsAtTheirBytes) {
    ConfigSettings s;
    s.id = QStringLiteral("UT990012345");
    s.start = MakeLocalTime({2030, 1, 2, 3, 4, 5});
    s.intervalMinutes = 90;
    s.tempUpper = -5.0;
    s.tempLower = -5.25;
    s.humiUpper = 80.0;
    s.humiLower = 30.5;
    const time64 now = MakeLocalTime({2026, 11, 12, 13, 14, 15});

    // clang-format off
    const Bytes kind3 = {
        0, 0, 0, 0, 0, 0, 0,                            // 0-6: the command head's place
        'U', 'T', '9', '9', '0', '0', '1', '2', '3', '4', '5',  // 7-17: identity
        5, 4, 3, 2, 1, 30, 20,                          // 18-24: start 2030-01-02 03:04:05
        15, 14, 13, 12, 11, 26, 20,                     // 25-31: now 2026-11-12 13:14:15
        0x00, 0x5A,                                     // 32-33: 90 minutes
        0xFE, 0x0C,                                     // 34-35: upper -5.00
        0xFD, 0xF3,                                     // 36-37: lower -5.25
        0x1F, 0x40,                                     // 38-39: upper humidity 80.00, the end
    };
    // clang-format on
    EXPECT_EQ(BuildUsbConfigRecord(kKindTempLimits, s, now), kind3);

    // The serial record travels behind its 7-byte head; frame positions as the logger reads
    // them, fields little-endian.
    s.id = QStringLiteral("UTH00012345");
    s.start = MakeLocalTime({2027, 2, 3, 4, 5, 6});
    Bytes frame = {0xFF, 0xBB, 0x5B, 0x7B, 0xCB, 0x00, 0x00};
    const Bytes payload = BuildSerialConfigPayload(s, now);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // clang-format off
    const Bytes serial = {
        0xFF, 0xBB, 0x5B, 0x7B, 0xCB, 0x00, 0x00,       // 0-6: head
        0, 0, 0, 0, 0, 0, 0,                            // 7-13: not filled
        'U', 'T', 'H', '0',                             // 14-17: identity, first four
        6, 5, 4, 3, 2, 27, 20,                          // 18-24: start 2027-02-03 04:05:06
        15, 14, 13, 12, 11, 26, 20,                     // 25-31: now 2026-11-12 13:14:15
        0x5A, 0x00,                                     // 32-33: 90 minutes
        0x0C, 0xFE, 0xF3, 0xFD,                         // 34-37: -5.00, -5.25
        0x40, 0x1F, 0xEA, 0x0B,                         // 38-41: 80.00, 30.50
    };
    // clang-format on
    EXPECT_EQ(frame, serial);
}

TEST(Records, ClockAndDescription) {
    const time64 now = MakeLocalTime({2026, 12, 12, 21, 5, 9});
    const struct {
        const char* id;
        int model;
    } models[] = {{"D2500000001", 5},
                  {"D5000000001", 10},
                  {"U9900000001", 20},
                  {"UTH00012345", 30},
                  {"D2", 30}};
    for (const auto& m : models) {
        EXPECT_EQ(ClockModelCode(QString::fromLatin1(m.id)), m.model) << m.id;
        EXPECT_EQ(BuildUsbClockRecord(QString::fromLatin1(m.id), now).has_value(), m.model != 30);
    }
    const Bytes clock = *BuildUsbClockRecord(QStringLiteral("D5000000001"), now);
    ASSERT_EQ(clock.size(), 26u);
    EXPECT_EQ(Bytes(clock.begin() + 18, clock.end()), (Bytes{9, 5, 21, 12, 12, 26, 20, 10}));

    EXPECT_EQ(SerialClockPayload(2, now), (Bytes{9, 5, 21, 12, 12, 26, 20}));
    EXPECT_EQ(SerialClockPayload(4, now), (Bytes{0, 0, 0, 9, 5, 21, 12, 12, 26, 20}));
    EXPECT_TRUE(SerialClockPayload(1, now).empty());

    const Bytes d = BuildDescriptionRecord(QStringLiteral(u"冷库") + QString(60, QLatin1Char('x')));
    ASSERT_EQ(d.size(), 50u);
    EXPECT_EQ(d[0], 0xC0);
    EXPECT_EQ(d[49], 'x');
    EXPECT_EQ(BuildDescriptionRecord(QStringLiteral("ab"))[2], 0);
}

TEST_F(LinkUsbTest, NewLoggerFirstSummaryLearnsKindSecondReadsAll) {
    ASSERT_TRUE(link.OpenUsb());
    EXPECT_TRUE(link.IsOpen());
    r->m_kind = 0;
    chip.replies = {Kind4Reply(), Kind4Reply()};
    ASSERT_TRUE(link.ReadSummary(0));
    EXPECT_EQ(r->m_kind, 4);
    ASSERT_TRUE(link.ReadSummary(0));
    EXPECT_EQ(chip.readsWanted, (std::vector<std::uint32_t>{7 + 35, 7 + 50}));
    EXPECT_EQ(chip.writes[0], Bytes(kSummary, kSummary + 7));

    EXPECT_EQ(r->m_id, QStringLiteral("UTH00012345"));
    EXPECT_EQ(r->m_startText, QStringLiteral("2020-3-5  08:30"));
    EXPECT_EQ(r->m_intervalText, QStringLiteral("01:30:00"));
    EXPECT_EQ(r->m_tempUpper, 25.0f);
    EXPECT_EQ(r->m_tempLower, -5.25f);
    EXPECT_EQ(r->m_humiUpper, 80.0f);
    EXPECT_EQ(r->m_tempMin, -2.0f);
    EXPECT_EQ(r->m_humiAvg, 55.0f);
    EXPECT_EQ(r->m_count, 20);  // 80 bytes of pairs
    EXPECT_TRUE(r->m_stopped);
    EXPECT_TRUE(r->m_tempAlarmOn);
    EXPECT_TRUE(r->m_humiAlarmOn);
    EXPECT_TRUE(r->m_loggerLimits.has_value());
    EXPECT_EQ(r->m_evalMax, 22.1f);
    EXPECT_EQ(r->m_tempMaxText, QStringLiteral(u"22.10\u00B0C"));
    // The humidity statistics are there from the summary on, as the temperature ones are.
    EXPECT_EQ(r->m_present, 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x1C0 | 0x3800);
    EXPECT_EQ(r->m_humiAvgText, QStringLiteral("55.00%RH"));
    EXPECT_EQ(r->m_times[19], r->m_startTime + 19 * 90 * 60);

    // A summary whose start cannot be read gives no limits to go by.
    Bytes badStart = Kind4Reply();
    badStart[22] = 0;  // month 0
    chip.replies = {badStart};
    EXPECT_EQ(link.ReadSummary(0).code(), StatusCode::kBadData);
    EXPECT_FALSE(r->m_loggerLimits.has_value());

    ScriptedCh375 none;
    none.present = false;
    CLoggerLink closed(*r, none, events);
    EXPECT_EQ(closed.OpenUsb().code(), StatusCode::kNoDevice);
    EXPECT_FALSE(closed.IsOpen());
}

TEST_F(LinkUsbTest, Kind1SummaryWithUnusableStop) {
    r->m_kind = 1;
    Bytes stopForm = Kind1Reply();
    stopForm[4] = 'S';
    stopForm[5] = 'T';
    chip.replies = {stopForm};
    ASSERT_TRUE(link.ReadSummary(1));
    EXPECT_EQ(chip.writes[0], (Bytes{0xC3, 's', 'u', 'm', 'S', 'T', 0}));
    EXPECT_EQ(r->m_tempUpper, -2.0f);
    EXPECT_EQ(r->m_tempLower, -5.25f);
    EXPECT_TRUE(r->m_tempAlarmOn);
    EXPECT_TRUE(r->m_loggerLimits.has_value());
    EXPECT_EQ(r->m_intervalText, QStringLiteral("01:00:00"));
    EXPECT_EQ(r->m_count, 20);
    EXPECT_EQ(r->m_stopTime, MakeLocalTime({2010, 10, 10, 5, 5, 0}));
    EXPECT_EQ(r->m_stopText, QStringLiteral("2010-10-10  05:05"));
    // The stop lies before the start: only identity and start stay marked.
    EXPECT_FALSE(r->m_stopped);
    EXPECT_EQ(r->m_present, 0x3);

    Bytes badStart = Kind1Reply();
    badStart[22] = 0;  // month 0
    chip.replies = {badStart};
    EXPECT_EQ(link.ReadSummary(0).code(), StatusCode::kBadData);
    EXPECT_TRUE(
        r->m_loggerLimits.has_value());  // they lie ahead of the stamps and are taken all the same

    Bytes unknown = Kind1Reply();
    unknown[7] = 'X';
    chip.replies = {unknown};
    EXPECT_FALSE(link.ReadSummary(0));
    EXPECT_EQ(r->m_kind, 0);
    EXPECT_EQ(r->m_present, 1);
    EXPECT_FALSE(r->m_loggerLimits.has_value());

    Bytes wrongEcho = Kind1Reply();
    wrongEcho[3] = 'x';
    chip.replies = {wrongEcho};
    EXPECT_EQ(link.ReadSummary(0).code(), StatusCode::kProtocolError);
}

TEST_F(LinkUsbTest, BlocksStatusDescriptionAndSettings) {
    Bytes block = {0xC2, 'R', '4', 0xA2, 0x01, 0x00, 4, 0x09, 0xC4, 0xFF, 0x38};
    chip.replies = {block};
    float values[8] = {};
    ASSERT_TRUE(link.ReadBlock(256, 4, values));
    EXPECT_EQ(chip.writes.back(), (Bytes{0xC2, 'R', '4', 0xA2, 0x01, 0x00, 4}));
    EXPECT_EQ(chip.readsWanted.back(), 11u);
    EXPECT_EQ(values[0], 25.0f);
    EXPECT_EQ(values[1], -2.0f);

    // A late reply to the block before (its echo names another address) is refused.
    chip.replies = {Bytes{0xC2, 'R', '4', 0xA2, 0x00, 0xF0, 4, 0x01, 0x02, 0x03, 0x04}};
    values[0] = 7.0f;
    EXPECT_EQ(link.ReadBlock(256, 4, values).code(), StatusCode::kProtocolError);
    EXPECT_EQ(values[0], 7.0f);

    // A logger sends its whole reply whatever was asked: more is taken (never beyond the
    // buffer), less fails rather than leave an earlier reply's bytes in place.
    Bytes whole = block;
    whole.resize(200, 0x11);
    chip.replies = {whole};
    ASSERT_TRUE(link.ReadBlock(256, 4, values));
    EXPECT_EQ(values[1], -2.0f);
    chip.replies = {Bytes(block.begin(), block.end() - 1)};
    values[1] = 7.0f;
    EXPECT_EQ(link.ReadBlock(256, 4, values).code(), StatusCode::kProtocolError);
    EXPECT_FALSE(link.ReadBlock(0, 138, values));

    int runState = 9, battery = 9;
    chip.replies = {Bytes{0xC6, 'B', 'A', 'T', 0, 2, 6}};
    link.ReadStatus(runState, battery);
    EXPECT_EQ(runState, 2);
    EXPECT_EQ(battery, 6);
    chip.replies = {Bytes{0xC6, 'B', 'A', 'X', 0, 1, 1}};
    link.ReadStatus(runState, battery);
    EXPECT_EQ(runState, 2);  // wrong echo: unchanged

    const Bytes echo = {0xC9, 'D', 'E', 'S', 0, 0, 0};
    Bytes text = echo;
    for (char c : std::string("Freezer 2")) text.push_back(std::uint8_t(c));
    text.resize(7 + 50, 0);
    chip.writes.clear();
    chip.readsWanted.clear();
    chip.replies = {echo, text};
    std::uint8_t description[60] = {};
    ASSERT_TRUE(link.ReadDescription(description, 50));
    EXPECT_EQ(chip.writes.size(), 2u);
    EXPECT_EQ(chip.readsWanted, (std::vector<std::uint32_t>{7, 57}));
    EXPECT_STREQ(reinterpret_cast<char*>(description), "Freezer 2");
    // The description alone may not come longer than asked for; the echo before it may.
    Bytes longer = text;
    longer.push_back(0);
    chip.replies = {text, longer};
    EXPECT_FALSE(link.ReadDescription(description, 50));
    chip.replies = {text, text};
    EXPECT_TRUE(link.ReadDescription(description, 50));

    // The settings echo may differ in its last two bytes only.
    const Bytes record = BuildUsbClockRecord(QStringLiteral("D5000000001"), 1000000000).value();
    Bytes reply = record;
    const std::uint8_t head[7] = {0xC5, 0xBA, 0x51, 0x17, 0, 0, 0};
    std::copy(head, head + 7, reply.begin());
    reply[24] ^= 0xFF;
    reply[25] ^= 0xFF;
    chip.replies = {reply};
    EXPECT_TRUE(link.WriteSettings(record.data(), 26));
    EXPECT_EQ(chip.writes.back().size(), 26u);
    reply[23] ^= 0xFF;
    chip.replies = {reply};
    EXPECT_FALSE(link.WriteSettings(record.data(), 26));

    const Bytes desc = BuildDescriptionRecord(QStringLiteral("Truck"));
    chip.replies.clear();
    const auto readsBefore = chip.readsWanted.size();
    link.WriteDescription(desc.data(), 50);
    EXPECT_EQ(chip.writes.back().size(), 57u);
    EXPECT_EQ(chip.writes.back()[0], 0xCA);
    EXPECT_EQ(chip.writes.back()[7], 'T');
    EXPECT_EQ(chip.readsWanted.size(), readsBefore);  // nothing is read back
}

}  // namespace
