/*
 * Checks CRecording's own rules: how an identity string maps to a kind, what Reset clears and what
 * it keeps, how reading times are spread from the start time, which default description each kind
 * gets in each language, and that a copy holds its own data. Each test builds a fresh recording
 * with NewRecording and reads or sets its public fields directly. A LanguageScope holds only for
 * its block, so the texts chosen inside it are checked there, and the default language is back
 * after it.
 */
#include "recording/recording.h"

#include <gtest/gtest.h>

#include "platform/system_language.h"
#include "recording/recording_copy.h"
#include "recording/sample_recording.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

// The kind follows the leading letters and their case: UTH gives 4, any other UT start 3, any
// other U start 1, D or i gives 2, and lowercase d or u, uppercase I, an empty id or other letters
// give 0.
TEST(Recording, KindFromIdentity) {
    const struct {
        const char* id;
        int kind;
    } cases[] = {
        {"UTH00012345", 4},
        {"UTX00012345", 3},
        {"UT", 3},
        {"UTh00012345", 3},
        {"U2500012345", 1},
        {"U", 1},
        {"Ut000012345", 1},
        {"D5000012345", 2},
        {"i0000012345", 2},
        {"d5000012345", 0},
        {"I0000012345", 0},
        {"u2500012345", 0},
        {"", 0},
        {"X0000000000", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindFromIdentity(QString::fromLatin1(c.id)), c.kind) << c.id;
}

TEST(Recording, ResetClearsHeaderButKeepsTimesAndReadings) {
    auto r = NewRecording();
    FillKind1(*r);
    r->m_loggerCode = 7;
    r->m_loggerClock = 12345;
    r->m_batteryLevel = 6;
    r->m_statusValid = true;
    const time64 start = r->m_startTime;
    {
        LanguageScope zh(kLanguageChinese);
        // The labels are rebuilt in the language current when Reset runs, so this call gives
        // Chinese labels and the second Reset, outside the scope, gives English ones.
        r->Reset();
        EXPECT_EQ(r->m_labels[0], QStringLiteral(u" ID序列号:"));
        EXPECT_EQ(r->m_labels[15], QStringLiteral(u" 描述:"));
        EXPECT_TRUE(r->m_labels[16].isEmpty());  // texts 21..24 are empty
    }
    EXPECT_EQ(r->m_kind, 0);
    EXPECT_EQ(r->m_count, 0);
    EXPECT_EQ(r->m_shownCount, 0);
    EXPECT_EQ(r->m_present, 0);
    // The logger code goes to -1, not 0, while the other header fields are zeroed.
    EXPECT_EQ(r->m_loggerCode, -1);
    EXPECT_EQ(r->m_loggerClock, 0);
    EXPECT_EQ(r->m_batteryLevel, 0);
    EXPECT_FALSE(r->m_statusValid);
    EXPECT_FALSE(r->m_tempAlarmOn);
    for (const QString& v : r->m_values) EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(r->m_startTime, start);
    EXPECT_EQ(r->m_temps[1], 5.25f);
    EXPECT_EQ(r->m_dataState & kDataReadings, kDataReadings);
    r->Reset();
    EXPECT_EQ(r->m_labels[0], QStringLiteral(" Serial Number:"));
}

TEST(Recording, ComputeTimes) {
    auto r = NewRecording();
    r->m_startTime = 1000;
    r->m_interval = 60;
    r->m_count = 0;
    r->m_times[1] = -5;
    // Each time is the start plus index times interval; with a count of 0 only the first entry is
    // written, so the value planted in the second one survives.
    r->ComputeTimes();
    EXPECT_EQ(r->m_times[0], 1000);
    EXPECT_EQ(r->m_times[1], -5);  // nothing beyond the first entry

    r->m_count = 70000;  // only the capacity is filled
    r->ComputeTimes();
    // With a count past the capacity the loop stops at kMaxReadings entries: entry 1 is 1000 + 60
    // = 1060.
    EXPECT_EQ(r->m_times[1], 1060);
    EXPECT_EQ(r->m_times[kMaxReadings - 1], 1000 + 60 * time64(kMaxReadings - 1));
}

TEST(Recording, DefaultDescriptionByKindAndLanguage) {
    auto r = NewRecording();
    const struct {
        int kind;
        const char16_t* english;
        const char16_t* chinese;
    } cases[] = {
        {0, u"", u""},
        {1, u"Temp Record", u"温度记录"},
        {2, u"Temp Record", u"温度记录"},
        {3, u"Temp Record", u"温度记录"},
        {4, u"Temp&Humi Record", u"温湿度记录"},
    };
    for (const auto& c : cases) {
        r->m_kind = c.kind;
        r->m_description = QStringLiteral("old");
        // The old text is replaced even when the new one is empty, as for kind 0. The scope is
        // declared inside the loop, so it ends with each pass and the next English call runs under
        // the default language.
        r->SetDefaultDescription();
        EXPECT_EQ(r->m_description, QString::fromUtf16(c.english)) << c.kind;
        LanguageScope zh(kLanguageChinese);
        r->SetDefaultDescription();
        EXPECT_EQ(r->m_description, QString::fromUtf16(c.chinese)) << c.kind;
    }
}

// A copy for another thread is the same recording, file for file, and stays so when the
// original changes.
TEST(Recording, CopyIsTheSameRecordingAndStaysIt) {
    QTemporaryDir dir;
    auto r = NewRecording();
    SampleSpec spec;
    spec.count = 3000;
    GenerateSampleRecording(*r, spec);
    const std::unique_ptr<CRecording> copy = CopyOfRecording(*r);
    // Each file is scrambled anew: what it holds is compared, the description apart (its 64
    // bytes are scrambled another way).
    auto body = [&dir](CRecording& rec, const char* name) {
        return PlainBody(ReadFile(SaveRecording(rec, dir, QString::fromLatin1(name)))).chopped(64);
    };
    const QByteArray original = body(*r, "a.mvrd");
    // Checks that the body holds more than 7 bytes for each of the 3000 readings, so the equality
    // below compares real reading data.
    ASSERT_GT(original.size(), 3000 * 7);
    EXPECT_EQ(body(*copy, "b.mvrd"), original);
    EXPECT_EQ(copy->m_description, r->m_description);
    EXPECT_EQ(copy->m_id, r->m_id);  // the named texts are the copy's own

    // Overwriting the original with another kind's data must leave the copy's saved body and
    // identity as they were.
    FillKind1(*r);
    EXPECT_EQ(body(*copy, "c.mvrd"), original);
    EXPECT_NE(copy->m_id, r->m_id);
}

}  // namespace
