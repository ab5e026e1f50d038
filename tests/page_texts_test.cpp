#include "recording/page_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

#include "platform/system_language.h"
#include "recording/local_time.h"
#include "recording/units.h"
#include "test_support.h"

namespace {

const SummaryRow& RowOf(int valueIndex) {
    for (const SummaryRow& row : kSummaryRows)
        if (row.valueIndex == valueIndex) return row;
    std::abort();
}

TEST(SummaryTexts, VisibilityAndBlanksByKindAndPresentBits) {
    LanguageScope en(kLanguageEnglish);
    auto r = NewRecording();
    FillKind1(*r);

    // Kind 2: no limits, so the limit values show their blanks; humidity rows are hidden.
    r->m_kind = 2;
    r->m_present &= ~(kPresentTempUpper | kPresentTempLower);
    EXPECT_EQ(*SummaryValueText(*r, RowOf(kValueTempUpper)), QString(22, QLatin1Char(' ')));
    EXPECT_EQ(*SummaryValueText(*r, RowOf(kValueTempLower)), QString(26, QLatin1Char(' ')));
    EXPECT_FALSE(SummaryRowVisible(*r, RowOf(kValueHumiMax)));
    EXPECT_TRUE(SummaryRowVisible(*r, RowOf(kValueTempMax)));

    // Kind 4 without humidity alarm: statistics shown, limits blank.
    r->m_kind = 4;
    r->m_present |= kPresentHumiMax | kPresentHumiMin | kPresentHumiAvg;
    r->m_humiMaxText = QStringLiteral("70.00%RH");
    EXPECT_TRUE(SummaryRowVisible(*r, RowOf(kValueHumiUpper)));
    EXPECT_EQ(*SummaryValueText(*r, RowOf(kValueHumiMax)), QStringLiteral("70.00%RH"));
    EXPECT_EQ(*SummaryValueText(*r, RowOf(kValueHumiUpper)), QString(23, QLatin1Char(' ')));

    // An unset description keeps the old text; kind 0 changes nothing at all.
    r->m_present &= ~kPresentDescription;
    EXPECT_FALSE(SummaryValueText(*r, RowOf(kValueDescription)).has_value());
    r->m_kind = 0;
    for (const SummaryRow& row : kSummaryRows) EXPECT_FALSE(SummaryValueText(*r, row).has_value());
    EXPECT_TRUE(SummaryItems(*r).empty());
}

TEST(SummaryTexts, ItemsInCaptionOrder) {
    LanguageScope zh(kLanguageChinese);
    auto r = NewRecording();
    FillKind1(*r);
    const std::vector<SummaryItem> items = SummaryItems(*r);
    ASSERT_EQ(items.size(), 11u);
    EXPECT_EQ(items.front().caption, QStringLiteral(u" ID序列号:"));
    EXPECT_EQ(items.front().value, QStringLiteral("U2500012345"));
    EXPECT_EQ(items[5].caption, QStringLiteral(u" 温度最大值:"));
    EXPECT_EQ(items[5].value, QStringLiteral(u"5.25\u00B0C"));
    EXPECT_EQ(items.back().caption, QStringLiteral(u" 描述:"));
    EXPECT_EQ(items.back().value, QStringLiteral("Cold room 3"));
}

TEST(ListTexts, CellsAndAlarmMarks) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    FillKind1(*r);  // limits 0.00 .. 5.00
    r->m_series[0] = 5.0f;
    r->m_series[1] = 5.01f;
    r->m_series[2] = -1000.0f;
    r->m_series[3] = -0.01f;
    r->m_times[3] = 0;
    EXPECT_EQ(ListCellText(*r, 0, 0), QStringLiteral("1"));
    EXPECT_EQ(ListCellText(*r, 0, 1), QStringLiteral("2020-3-5 08:30"));
    EXPECT_EQ(ListCellText(*r, 1, 1), QStringLiteral("2020-3-5 09:00"));
    EXPECT_EQ(ListCellText(*r, 0, 2), QStringLiteral(u"5.00\u00B0C"));   // at the limit
    EXPECT_EQ(ListCellText(*r, 1, 2), QStringLiteral(u"5.01\u00B0C*"));  // a hundredth above
    EXPECT_EQ(ListCellText(*r, 2, 2), QString());                        // missing
    EXPECT_EQ(ListCellText(*r, 3, 2), QStringLiteral(u"-0.01\u00B0C*"));
    EXPECT_EQ(ListCellText(*r, 3, 1), QString());  // time not computed
    EXPECT_EQ(ListCellText(*r, 0, 4), QString());
    EXPECT_EQ(ListColumnCount(*r), 3);

    // Fahrenheit shows converted values but compares Celsius with the Celsius limits.
    g_tempUnit = g_unitF;
    EXPECT_EQ(ListCellText(*r, 0, 2), QStringLiteral(u"41.00\u00B0F"));
    EXPECT_EQ(ListCellText(*r, 1, 2), QStringLiteral(u"41.02\u00B0F*"));
    r->m_tempAlarmOn = false;
    EXPECT_EQ(ListCellText(*r, 1, 2), QStringLiteral(u"41.02\u00B0F"));

    r->m_kind = 4;
    r->m_humis[0] = 80.0f;
    r->m_humis[1] = 80.01f;
    r->m_humis[2] = -1000.5f;
    r->m_humiUpper = 80.0f;
    r->m_humiLower = 30.0f;
    r->m_humiAlarmOn = true;
    EXPECT_EQ(ListColumnCount(*r), 4);
    EXPECT_EQ(ListCellText(*r, 0, 3), QStringLiteral("80.00%RH"));
    EXPECT_EQ(ListCellText(*r, 1, 3), QStringLiteral("80.01%RH*"));
    EXPECT_EQ(ListCellText(*r, 2, 3), QString());
    EXPECT_EQ(ListColumnHeading(3), QStringLiteral("Humidity"));
}

TEST(ListTexts, OutOfLimitCellsAreExactlyTheMarkedOnes) {
    // Limits: temperature 0.00 .. 5.00, humidity 30.00 .. 80.00.
    struct Case {
        int column;
        float value;
        bool alarmOn;
        bool fahrenheit;
        bool outside;
    };
    const Case cases[] = {
        {2, 5.00f, true, false, false},     // at the upper limit
        {2, 5.01f, true, false, true},      // a hundredth above
        {2, 0.00f, true, false, false},     // at the lower limit
        {2, -0.01f, true, false, true},     // a hundredth below
        {2, 5.01f, false, false, false},    // no alarm in force
        {2, 5.01f, true, true, true},       // Fahrenheit still compares Celsius
        {2, 4.99f, true, true, false},      // shown as 40.98, yet inside 0 .. 5 C
        {2, -1000.0f, true, false, false},  // missing, though below the lower limit
        {2, -4000.0f, true, false, false}, {3, 80.00f, true, false, false},
        {3, 80.01f, true, false, true},    {3, 29.99f, true, false, true},
        {3, 80.01f, false, false, false},  {3, -1000.5f, true, false, false},
        {0, 99.0f, true, false, false},  // number and time are never outside anything
        {1, 99.0f, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << ", " << c.value);
        LanguageScope en(kLanguageEnglish, c.fahrenheit);
        auto r = NewRecording();
        FillKind1(*r);
        r->m_kind = 4;
        r->m_humiUpper = 80.0f;
        r->m_humiLower = 30.0f;
        r->m_humiAlarmOn = true;
        r->m_series[1] = r->m_humis[1] = c.value;
        r->m_tempAlarmOn = r->m_humiAlarmOn = c.alarmOn;
        EXPECT_EQ(ListCellOutOfLimit(*r, 1, c.column), c.outside);
        EXPECT_EQ(ListCellText(*r, 1, c.column).endsWith(QLatin1Char('*')), c.outside);
    }
    auto r = NewRecording();
    FillKind1(*r);
    r->m_series[kMaxReadings - 1] = 9.0f;
    EXPECT_TRUE(ListCellOutOfLimit(*r, kMaxReadings - 1, 2));
    EXPECT_FALSE(ListCellOutOfLimit(*r, kMaxReadings, 2));
    EXPECT_FALSE(ListCellOutOfLimit(*r, -1, 2));
}

}  // namespace

// The list's time text is written by hand: it must stay what printf's format gives, for
// fields at their widths, single digits and out-of-range values alike.
TEST(ListTexts, TimeTextMatchesItsPrintfFormat) {
    const LocalFields cases[] = {
        {2024, 3, 5, 8, 30, 0}, {1999, 12, 31, 23, 59, 59}, {7, 1, 1, 0, 0, 0},
        {-44, 3, 15, 12, 5, 0}, {3000, 10, 9, -5, -59, 0},  {INT_MIN, INT_MAX, -1, 100, 7, 0},
    };
    for (const LocalFields& f : cases) {
        char expected[96];
        std::snprintf(expected, sizeof expected, "%d-%d-%d %.2d:%.2d", f.year, f.month, f.day,
                      f.hour, f.minute);
        EXPECT_EQ(DateTimeText(f), QString::fromLatin1(expected));
    }
}
