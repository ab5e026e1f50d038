/*
 * Tests how CRecording::Evaluate and FormatStatTexts turn a filled recording into series,
 * statistics and texts. Evaluate trims the description, copies the readings into m_series up to
 * the count, takes the delivered statistics as they are, formats the texts and adds bits to
 * m_present, and a second run changes nothing. FormatStatTexts reformats only the temperature
 * texts from the stored Celsius values under the global g_tempUnit. Limits that are not in force
 * give empty texts.
 */
#include <gtest/gtest.h>

#include "platform/system_language.h"
#include "recording/recording.h"
#include "recording/units.h"
#include "test_support.h"

namespace {

// Turns the FillKind1 data into a kind 4 recording with humidity statistics and limits; m_tempMax
// is set apart from the readings so a test can tell delivered figures from computed ones.
void FillKind4(CRecording& r) {
    FillKind1(r);
    r.m_id = QStringLiteral("UTH00012345");
    r.m_kind = 4;
    r.m_tempMax = 25.0f;  // delivered statistics, deliberately not those of the readings
    r.m_humiMax = 81.5f;
    r.m_humiMin = 20.25f;
    r.m_humiAvg = 50.0f;
    r.m_humiUpper = 80.0f;
    r.m_humiLower = 30.0f;
    r.m_humiAlarmOn = true;
}

TEST(Evaluation, SeriesAndDeliveredStatistics) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    FillKind4(*r);
    r->m_description = QStringLiteral("  \t shelf  2 \n ");
    r->m_series[3] = 99.0f;  // beyond the count: untouched
    r->m_present = kPresentId;
    r->Evaluate();
    EXPECT_EQ(r->m_description, QStringLiteral("shelf  2"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r->m_series[i], r->m_temps[i]);
    EXPECT_EQ(r->m_series[3], 99.0f);
    // m_evalMax follows the delivered m_tempMax of 25, not the highest reading.
    EXPECT_EQ(r->m_evalMax, 25.0f);
    EXPECT_EQ(r->m_evalMin, -3.5f);
    EXPECT_EQ(r->m_evalAvg, 1.95f);
    EXPECT_EQ(r->m_tempMaxText, QStringLiteral(u"25.00\u00B0C"));
    EXPECT_EQ(r->m_tempLowerText, QStringLiteral(u"0.00\u00B0C"));
    EXPECT_EQ(r->m_humiMinText, QStringLiteral("20.25%RH"));
    // Evaluate ORs its bits into m_present and keeps the kPresentId already set.
    EXPECT_EQ(r->m_present, kPresentId | 0xFFC0);

    const int present = r->m_present;
    r->Evaluate();  // a second run changes nothing
    EXPECT_EQ(r->m_description, QStringLiteral("shelf  2"));
    EXPECT_EQ(r->m_present, present);
}

TEST(Evaluation, UnitSwitchRebuildsOnlyTemperatureTexts) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    FillKind4(*r);
    r->Evaluate();
    QString before[kValueCountAll];
    for (int k = 0; k < kValueCountAll; ++k) before[k] = r->m_values[k];

    // Only the global unit changes, so the texts are rebuilt from the Celsius values: 25 gives 25
    // * 9 / 5 + 32 = 77, the upper limit 5 gives 41, the lower limit 0 gives 32.
    g_tempUnit = g_unitF;
    r->FormatStatTexts();
    EXPECT_EQ(r->m_tempMaxText, QStringLiteral(u"77.00\u00B0F"));
    EXPECT_EQ(r->m_tempUpperText, QStringLiteral(u"41.00\u00B0F"));
    EXPECT_EQ(r->m_tempLowerText, QStringLiteral(u"32.00\u00B0F"));
    EXPECT_EQ(r->m_humiMaxText, before[kValueHumiMax]);
    // Stored values and readings stay in Celsius; only the texts change.
    EXPECT_EQ(r->m_tempMax, 25.0f);
    EXPECT_EQ(r->m_series[1], 5.25f);

    g_tempUnit = g_unitC;
    r->FormatStatTexts();
    // Switching back restores every text exactly, so repeated switches do not drift.
    for (int k = 0; k < kValueCountAll; ++k) EXPECT_EQ(r->m_values[k], before[k]) << k;
}

TEST(Evaluation, LimitsNotInForceGiveEmptyTexts) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    FillKind4(*r);
    r->m_tempUpper = r->m_tempLower = 0.0f;  // equal limits: no alarm
    r->m_tempAlarmOn = false;
    r->m_humiUpper = 20.0f;  // lower above upper
    r->m_humiAlarmOn = false;
    r->m_present = 0;
    r->Evaluate();
    EXPECT_TRUE(r->m_tempUpperText.isEmpty());
    EXPECT_TRUE(r->m_tempLowerText.isEmpty());
    EXPECT_TRUE(r->m_humiUpperText.isEmpty());
    EXPECT_TRUE(r->m_humiLowerText.isEmpty());
    // m_present starts at 0 here so only the bits this Evaluate sets are compared.
    EXPECT_EQ(r->m_present, 0x3800 | 0x1C0);
}

}  // namespace
