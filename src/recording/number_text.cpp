#include "recording/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

std::size_t FormatFixed2(double value, char* out) {
    char* const end = out + kFixedTextCapacity;
    std::size_t length;
    if (std::isnan(value) || std::isinf(value)) {
        const char* word = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                             : (value < 0 ? "-inf" : "inf");
        length = std::strlen(word);
        std::memcpy(out, word, length);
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

QString FixedText(double value) {
    char buf[kFixedTextCapacity];
    return QString::fromLatin1(buf, qsizetype(FormatFixed2(value, buf)));
}

QString FixedText(double value, const QString& unit) { return FixedText(value) + unit; }

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
