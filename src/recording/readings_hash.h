#pragma once

#include <QByteArray>
#include <QString>

#include "platform/escaped_text.h"
#include "recording/recording.h"

// A recording in canonical forms, so that a paper copy can be matched to its file.
//
// The readings' form: UTF-8 lines, each ended by LF,
//   the identity, escaped as mvlog prints it (EscapedText);
//   the start as wall-clock YYYYMMDDHHMM (local time, as the file holds it);
//   the interval in seconds;
//   one line per reading of the file, the temperature in degrees C with two decimals and, for
//   temperature-humidity loggers, a comma and the humidity in %RH with two decimals; a missing
//   value is -1000.00.
// Files signed before the recording's form existed name this one.
QByteArray CanonicalReadings(const CRecording& r);

// The SHA-256 of CanonicalReadings, 64 lower-case hex digits.
QString ReadingsSha256(const CRecording& r);

// The recording's form: what a judgement of the readings depends on besides them. UTF-8 lines,
// each ended by LF,
//   the identity, escaped;
//   the logger kind's number;
//   the start, YYYYMMDDHHMM, as above;
//   the interval in seconds;
//   the temperature limits in force, "LOWER,UPPER" in degrees C with two decimals, or "-" when
//   the alarm is off;
//   the humidity limits in force likewise in %RH ("-" also for a logger without humidity);
//   the description, escaped;
//   the readings' lines as in the readings' form.
QByteArray CanonicalRecording(const CRecording& r);

// The SHA-256 of CanonicalRecording, 64 lower-case hex digits: the footer's hash.
QString RecordingSha256(const CRecording& r);
