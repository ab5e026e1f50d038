#pragma once

#include <QString>

// Temperature unit state of the whole program. Values are always stored in degrees Celsius;
// g_tempUnit only decides how texts and curve labels are made, and is always equal to
// g_unitC or g_unitF.
extern QString g_unitC;   // U+00B0 "C"
extern QString g_unitF;   // U+00B0 "F"
extern QString g_unitRH;  // "%RH"
extern QString g_tempUnit;

// Builds the unit texts and picks the start-up unit from g_language: Celsius for Chinese,
// Fahrenheit otherwise.
void InitUnitTexts();

inline bool IsFahrenheitShown() {
    return g_tempUnit == g_unitF;
}

inline double CelsiusToFahrenheit(double celsius) {
    return celsius * 1.8 + 32.0;
}
