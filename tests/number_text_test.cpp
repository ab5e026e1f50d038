/*
 * Checks the hand-written number conversions against the C library calls they must match.
 * FormatFixed2 for doubles and floats is compared with snprintf "%4.2f", FixedText with a unit
 * suffix is checked on its own, and ParseDecimalField and ParseIntegerField are compared with
 * strtod and atol on seven-character fields. Each test first sets the "C" numeric locale so the
 * library side uses '.' as its decimal point. Fixed lists hold the edge cases, and seeded random
 * sweeps cover the bulk.
 */
#include "recording/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

std::string Printf42(double v) {
    // 400 bytes hold any double in %f form: the largest has 309 integer digits, plus sign, point,
    // two decimals and the terminator.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%4.2f", v);
    return buf;
}

std::string Ours(double v) {
    char buf[kFixedTextCapacity];
    // FormatFixed2 returns the number of characters it wrote, so the string is built from that
    // count rather than from a terminator.
    return std::string(buf, FormatFixed2(v, buf));
}

std::string OursFloat(float v) {
    char buf[kFixedTextCapacity];
    return std::string(buf, FormatFixed2(v, buf));
}

TEST(NumberText, FixedTwoDecimalsAsPrintf) {
    std::setlocale(LC_NUMERIC, "C");
    const double cases[] = {0.0,     -0.0,   0.125,   0.375,     -0.001,    25.31,
                            -10.25,  4.68,   -1000.0, -1234.567, 99999.995, 1e30,
                            -327.68, 327.67, 0.005,   0.015,     1.005,     2.675};
    for (double v : cases) {
        EXPECT_EQ(Ours(v), Printf42(v)) << v;
        // The float overload must match printf of the same float widened to double, not of the
        // original double.
        EXPECT_EQ(OursFloat(float(v)), Printf42(float(v))) << v;
    }
    const float specials[] = {1e-45f,
                              -1e-45f,
                              1e-20f,
                              0.004999f,
                              0.005f,
                              -0.005f,
                              3.4e38f,
                              -3.4e38f,
                              4294967296.0f,
                              1e10f,
                              1e12f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    for (float v : specials) EXPECT_EQ(OursFloat(v), Printf42(v)) << v;
    // Floats as the recording stores them, over the range loggers deliver and beyond.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> wide(-5000.0f, 5000.0f);
    std::uniform_int_distribution<int> hundredths(-32768, 32767);
    for (int i = 0; i < 200000; ++i) {
        // Odd steps draw anywhere in ±5000; even steps draw whole hundredths from -327.68 to
        // 327.67, e.g. 2531 becomes 2531/100.
        const float f = (i % 2) ? wide(rng) : float(hundredths(rng)) / 100.0f;
        ASSERT_EQ(Ours(f), Printf42(f)) << f;
        ASSERT_EQ(OursFloat(f), Printf42(f)) << f;
        // Random bit patterns reach every float class, including denormals, infinities and NaNs,
        // for the float overload.
        const float any = std::bit_cast<float>(std::uint32_t(rng()));
        ASSERT_EQ(OursFloat(any), Printf42(any)) << any;
    }
    EXPECT_EQ(FixedText(25.0, QStringLiteral(u"\u00B0C")), QStringLiteral(u"25.00\u00B0C"));
}

TEST(NumberText, ParsesFieldsAsTheCLibraryDoes) {
    std::setlocale(LC_NUMERIC, "C");
    const char* fixed[] = {"25.31  ", "-10.25 ", "  -5.2 ", "-.5    ", ".      ", "-      ",
                           "       ", "1.2.3  ", "5-3    ", "-1000.0", "0000001", "--5    ",
                           "12. 5  ", "9999999", "-0.00  ", ".25    ", "3.14159"};
    for (const char* f : fixed) {
        EXPECT_EQ(ParseDecimalField(f, 7), std::strtod(f, nullptr)) << f;
        EXPECT_EQ(ParseIntegerField(f, 7), std::atol(f)) << f;
    }
    // Every field of the file's alphabet converts exactly like strtod and atol.
    const char alphabet[] = "0123456789-. ";
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 12);
    for (int i = 0; i < 200000; ++i) {
        // The eighth byte stays zero, so strtod and atol stop at the end of the seven-character
        // field.
        char field[8] = {};
        for (int k = 0; k < 7; ++k) field[k] = alphabet[pick(rng)];
        ASSERT_EQ(ParseDecimalField(field, 7), std::strtod(field, nullptr)) << field;
        ASSERT_EQ(ParseIntegerField(field, 7), std::atol(field)) << field;
    }
    // Only the given field counts.
    EXPECT_EQ(ParseIntegerField("12345", 2), 12);
    EXPECT_EQ(ParseDecimalField("1.2345", 3), 1.2);
}

}  // namespace
