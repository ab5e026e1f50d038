#pragma once

#include <QString>

// When Calibration Time may set a logger's clock, and why it may not where the reason is not
// on screen.
enum class CalibrationOff {
    kNoReason,       // nothing the user cannot see: no logger, a stopped one, or it may be used
    kSetWithStart,   // the logger takes the computer's clock with Start Setting instead
    kNoClockRecord,  // over USB, the logger's model (identity characters 2 and 3) takes none
};

// Why Calibration Time is off for a logger of this kind and identity, on this line.
CalibrationOff CalibrationOffReason(int kind, const QString& identity, bool overUsb);
