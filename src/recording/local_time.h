#pragma once

#include <QString>
#include <cstdint>

// Calendar times are seconds since 1970-01-01 00:00:00 UTC, built from and broken down into
// local time; 0 stands for an unset time. Spans are seconds as well.
using time64 = std::int64_t;
using span64 = std::int64_t;

struct LocalFields {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Local time to calendar time; daylight saving is left to the system.
time64 MakeLocalTime(const LocalFields& fields);

// Calendar time to local fields. Returns false when the C library cannot break it down.
bool BreakDownLocalTime(time64 t, LocalFields& fields);

int DaysInMonth(int year, int month);

// "%d-%d-%d %.2d:%.2d": year, month and day without padding, hour and minute with two digits.
QString DateTimeText(const LocalFields& fields);

// "%.2d:%.2d:%.2d" of a span: its hours within the day, minutes and seconds.
QString SpanText(span64 span);
