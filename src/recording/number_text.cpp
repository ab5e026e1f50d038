#include "recording/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

std::size_t FormatFixed2(double value, char* out) {
    char* const end = out + kFixedTextCapacity;
    std::size_t length;
    if (std::isnan(value) || std::isinf(value)) {
        const char* word = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                             : (value < 0 ? "-inf" : "inf");
        length = std::strlen(word);
        std::memcpy(out, word, length);
    } else if (const float narrow = float(value);
               double(narrow) == value && std::fabs(value) < 1e9) {
        // A value a float holds exactly (every reading in degrees C or %RH) goes the float's
        // integer way: the same exact rounding, at a fraction of to_chars' cost.
        return FormatFixed2(narrow, out);
    } else {
        // to_chars with a precision rounds the exact binary value, as printf does.
        const auto result = std::to_chars(out, end, value, std::chars_format::fixed, 2);
        length = std::size_t(result.ptr - out);
    }
    if (length < 4) {  // minimum field width 4, right-aligned
        const std::size_t pad = 4 - length;
        std::memmove(out + pad, out, length);
        std::memset(out, ' ', pad);
        length = 4;
    }
    return length;
}

std::size_t FormatFixed2(float value, char* out) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 31;
    const int biasedExponent = int((bits >> 23) & 0xFF);
    std::uint32_t mantissa = bits & 0x7FFFFF;
    if (biasedExponent == 0xFF) return FormatFixed2(double(value), out);  // NaN, infinity
    int exponent;
    if (biasedExponent == 0) {
        exponent = -149;  // subnormal
    } else {
        mantissa |= 0x800000;
        exponent = biasedExponent - 150;
    }
    // value x 100 = mantissa x 100 x 2^exponent, rounded half to even like printf.
    const std::uint64_t scaled = std::uint64_t(mantissa) * 100;
    std::uint64_t hundredths;
    if (exponent >= 0) {
        if (exponent > 32) return FormatFixed2(double(value), out);  // beyond 64-bit integers
        hundredths = scaled << exponent;
    } else if (exponent < -62) {
        hundredths = 0;
    } else {
        const int shift = -exponent;
        hundredths = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t(1) << shift) - 1);
        const std::uint64_t half = std::uint64_t(1) << (shift - 1);
        if (rest > half || (rest == half && (hundredths & 1))) ++hundredths;
    }
    char digits[24];
    int n = 0;
    std::uint64_t whole = hundredths / 100;
    const unsigned fraction = unsigned(hundredths % 100);
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    char* p = out;
    if (negative) *p++ = '-';
    while (n) *p++ = digits[--n];
    *p++ = '.';
    *p++ = char('0' + fraction / 10);
    *p++ = char('0' + fraction % 10);
    return std::size_t(p - out);  // at least "0.00": the width of 4 is always reached
}

QString FixedText(double value) {
    char buf[kFixedTextCapacity];
    return QString::fromLatin1(buf, qsizetype(FormatFixed2(value, buf)));
}

// One allocation for the number and its unit: the record list and the exports make one such
// text for every value.
QString FixedText(double value, const QString& unit) {
    char buf[kFixedTextCapacity];
    const qsizetype length = qsizetype(FormatFixed2(value, buf));
    QString text(length + unit.size(), Qt::Uninitialized);
    QChar* at = text.data();
    for (qsizetype i = 0; i < length; ++i) at[i] = QLatin1Char(buf[i]);
    std::copy(unit.cbegin(), unit.cend(), at + length);
    return text;
}

namespace {

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Skips leading blanks and reads an optional sign; returns the index of the first digit.
std::size_t SkipBlanksAndSign(const char* s, std::size_t n, bool& negative) {
    std::size_t i = 0;
    while (i < n && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    negative = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    return i;
}

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

double ParseDecimalField(const char* s, std::size_t n) {
    bool negative;
    std::size_t i = SkipBlanksAndSign(s, n, negative);
    unsigned long long mantissa = 0;
    int scale = 0;  // power of ten the mantissa is divided by
    bool sawDigit = false;
    bool inFraction = false;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c == '.' && !inFraction) {
            inFraction = true;
            continue;
        }
        if (!IsDigit(c)) break;
        sawDigit = true;
        if (mantissa < 100000000000000000ull) {
            mantissa = mantissa * 10 + unsigned(c - '0');
            if (inFraction) ++scale;
        } else if (!inFraction) {
            --scale;
        }
    }
    if (!sawDigit) return 0.0;
    // Up to 15 digits both operands are exact, so the one operation rounds correctly, as the
    // C library's conversion does; the file's fields have at most 7 digits.
    const double value = scale >= 0 ? double(mantissa) / kPowersOfTen[scale > 22 ? 22 : scale]
                                    : double(mantissa) * kPowersOfTen[-scale > 22 ? 22 : -scale];
    return negative ? -value : value;
}

long ParseIntegerField(const char* s, std::size_t n) {
    bool negative;
    std::size_t i = SkipBlanksAndSign(s, n, negative);
    long value = 0;
    for (; i < n && IsDigit(s[i]); ++i) {
        if (value < 100000000000L) value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}
