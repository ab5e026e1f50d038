#pragma once

#include <QString>
#include <cstddef>

// Number texts of the program, independent of the C library's locale so that a recording file
// or a cell always shows "." as the decimal point.

// "%4.2f" of value: at least four characters, two decimals, correctly rounded. Writes into out
// (no terminating zero) and returns the length; out must hold kFixedTextCapacity characters.
constexpr std::size_t kFixedTextCapacity = 336;
std::size_t FormatFixed2(double value, char* out);
// The same for a stored reading, exactly as "%4.2f" shows the float widened to double, without
// going through a general conversion (files hold 120000 of them).
std::size_t FormatFixed2(float value, char* out);

QString FixedText(double value);                       // "%4.2f" as a text
QString FixedText(double value, const QString& unit);  // "%4.2f%s"

// Text-to-number conversions of the recording file, restricted to the characters the file may
// hold (digits, '-', '.', blank): leading blanks are skipped, a sign may follow, conversion
// stops at the first character that does not continue the number, and a field without a number
// gives 0. Only the given field is looked at.
double ParseDecimalField(const char* field, std::size_t length);
long ParseIntegerField(const char* field, std::size_t length);
