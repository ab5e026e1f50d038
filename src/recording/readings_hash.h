#pragma once

#include <QByteArray>
#include <QString>

#include "platform/escaped_text.h"
#include "recording/recording.h"

// The recording's readings in one canonical form, so that a paper copy can be matched to its
// file: UTF-8 lines, each ended by LF,
//   the identity, escaped as mvlog prints it (EscapedText);
//   the start as wall-clock YYYYMMDDHHMM (local time, as the file holds it);
//   the interval in seconds;
//   one line per reading of the file, the temperature in degrees C with two decimals and, for
//   temperature-humidity loggers, a comma and the humidity in %RH with two decimals; a missing
//   value is -1000.00.
QByteArray CanonicalReadings(const CRecording& r);

// The SHA-256 of CanonicalReadings, 64 lower-case hex digits.
QString ReadingsSha256(const CRecording& r);
