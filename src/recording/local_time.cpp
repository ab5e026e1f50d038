#include "recording/local_time.h"

#include <ctime>

time64 MakeLocalTime(const LocalFields& f) {
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = f.hour;
    tm.tm_min = f.minute;
    tm.tm_sec = f.second;
    tm.tm_isdst = -1;
    return time64(std::mktime(&tm));
}

bool BreakDownLocalTime(time64 t, LocalFields& f) {
    const std::time_t tt = std::time_t(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return false;
    f.year = tm.tm_year + 1900;
    f.month = tm.tm_mon + 1;
    f.day = tm.tm_mday;
    f.hour = tm.tm_hour;
    f.minute = tm.tm_min;
    f.second = tm.tm_sec;
    return true;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return kDays[month - 1];
}

namespace {

// Writes value as printf's "%.<minDigits>d" does: a '-' for a negative value, then at least
// minDigits digits.
char* AppendDecimal(char* at, int value, int minDigits) {
    long long rest = value;
    if (rest < 0) {
        *at++ = '-';
        rest = -rest;
    }
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    while (count < minDigits) digits[count++] = '0';
    while (count > 0) *at++ = digits[--count];
    return at;
}

}  // namespace

// "%d-%d-%d %.2d:%.2d", written by hand: the record list and the exports make one for every
// reading, and even the C library's printf costs more than everything else an export row does.
QString DateTimeText(const LocalFields& f) {
    char text[80];
    char* at = AppendDecimal(text, f.year, 1);
    *at++ = '-';
    at = AppendDecimal(at, f.month, 1);
    *at++ = '-';
    at = AppendDecimal(at, f.day, 1);
    *at++ = ' ';
    at = AppendDecimal(at, f.hour, 2);
    *at++ = ':';
    at = AppendDecimal(at, f.minute, 2);
    return QString::fromLatin1(text, at - text);
}

QString SpanText(span64 span) {
    // Hours within the day only: a span of 25 hours shows as 01:00:00.
    const int hours = int((span / 3600) % 24);
    const int minutes = int((span / 60) % 60);
    const int seconds = int(span % 60);
    return QString::asprintf("%.2d:%.2d:%.2d", hours, minutes, seconds);
}
