#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/wire.h"
#include "recording/local_time.h"

// Records the program writes into a logger: configuration, clock and description.

// What the configuration dialog chose. Limits are the numbers typed, in the unit shown.
struct ConfigSettings {
    QString id;        // the logger's identity
    time64 start = 0;  // chosen start; the current time replaces it when later
    int intervalMinutes = 0;
    double tempUpper = 0, tempLower = 0;
    double humiUpper = 0, humiLower = 0;  // never converted
    bool fahrenheit = false;              // temperature limits were typed in degrees F
};

// Hundredths of a typed limit in degrees C (or %RH, never converted), to the nearest.
std::int16_t TempLimitHundredths(double typed, bool fahrenheit);

// Whether a typed limit fits its record field: its hundredths (after the conversion from
// degrees F where asked) lie within +-32767. A limit beyond would be written cut or wrapped.
bool LimitFitsRecord(double typed, bool fahrenheit);

// A limit as typed: the number at the start of the text, as C's atof reads it in the C locale
// (leading blanks skipped, the rest after the number ignored, 0 when there is none).
double TypedNumber(const QString& text);

// USB configuration record: kind 1 (40 bytes, sign-and-magnitude limits), kinds 3 (40) and 4
// (42). Bytes 0-6 are left for the command header.
std::vector<std::uint8_t> BuildUsbConfigRecord(int kind, const ConfigSettings& s, time64 now);

// Serial configuration payload (35 bytes, frame positions 7..41, little-endian).
std::vector<std::uint8_t> BuildSerialConfigPayload(const ConfigSettings& s, time64 now);

// Model code of the clock record from identity characters 2 and 3: "25" 5, "50" 10, "99" 20,
// anything else kNoClockModel (no record is written then).
constexpr int kNoClockModel = 30;
int ClockModelCode(const QString& id);

// USB clock record (26 bytes), or nothing when the identity has no model code.
std::optional<std::vector<std::uint8_t>> BuildUsbClockRecord(const QString& id, time64 now);

// Description record: the text in code page 936, the first 50 bytes, zero-padded.
constexpr int kDescriptionRecordLength = wire::kDescriptionLength;
std::vector<std::uint8_t> BuildDescriptionRecord(const QString& description);

// Clock payload of the serial set-clock and status-poll frames: kind 2 seven bytes, kinds 3 and
// 4 three zero bytes and the seven (the length is the kind's). Empty for other kinds.
std::vector<std::uint8_t> SerialClockPayload(int kind, time64 now);
