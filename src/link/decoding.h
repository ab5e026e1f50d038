#pragma once

#include <QString>
#include <cstdint>

#include "link/messages.h"
#include "recording/recording.h"

// Turning logger replies into the recording's fields.

// Summary time texts of a download: "%d-%d-%d  %.2d:%.2d" (two blanks before the hour).
QString DownloadTimeText(const LocalFields& fields);

// The stop time put in place of an unusable stop stamp in a USB summary.
LocalFields UsbFallbackStopTime();

// Body of a USB summary reply (the reply starts with the 7-byte echo; identity at 7-17), for
// the kind already set from the identity. False when the start stamp is invalid.
bool DecodeUsbSummary(CRecording& r, const std::uint8_t* reply);

// A serial summary frame whose checksum holds. True when a summary of a kind with a serial
// line and its length was decoded. downloadMode 2 keeps the description as it is.
bool DecodeSerialSummary(CRecording& r, const std::uint8_t* frame, int downloadMode,
                         LinkEvents& events);

// Readings per serial data frame: 16 for length 32; for length 64 from a logger that streams
// such frames, 32 temperatures or 16 pairs; 0 (ignored) otherwise.
int SerialFrameReadings(int kind, int length);

// Memory bytes one reading takes in the logger: 4 for a temperature-humidity pair, else 2.
inline int BytesPerReading(int kind) {
    return KindInfo(kind).bytesPerReading;
}
