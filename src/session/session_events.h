#pragma once

#include <QString>

#include "platform/status.h"

// Where a logger is plugged in: its line, and its place, which stays the same while it stays
// attached and whatever else comes or goes ("usb:1-2.4", "serial:1-2.4:1.0"; simulated
// "usb:3", "serial:COM2"). number is what the chip layers take: the USB device index or the
// COM port number.
enum class LoggerLine { kUsb, kSerial };

struct AttachedLogger {
    LoggerLine line = LoggerLine::kUsb;
    QString place;
    int number = 0;

    bool Serial() const { return line == LoggerLine::kSerial; }
    bool operator==(const AttachedLogger&) const = default;
};

// What the session logic tells whoever serves the user (the window, mvlog): typed values, so
// that nobody learns an outcome by reading a status text. The window's texts are chosen from
// the same moments, by the session logic that drives the window.
enum class SessionEventType {
    kLoggerArrived,  // a logger is served now (logger)
    kLoggerLeft,     // the logger served went (logger)
    kSummaryReady,   // its summary (and description) is known: it could be downloaded now
    kProgress,       // readings received (progress)
    kDownloadEnded,  // (download)
    kCommandEnded,   // a command to the logger was answered, given up or failed (command)
    kClockRead,      // the logger's clock and state were read (serial line)
    kAccessProblem,  // a logger is there but this user may not open it (access)
    kOthersChanged,  // how many loggers are attached besides the one served (others)
};

struct DownloadProgress {
    int done = 0;
    int total = 0;
};

enum class DownloadOutcome {
    kComplete,  // every reading arrived
    kPartial,   // the logger went; the readings received are the recording
    kFailed,    // nothing to keep: the logger did not answer, or went before any reading
};

struct DownloadEnd {
    DownloadOutcome outcome = DownloadOutcome::kFailed;
    int received = 0;
    int expected = 0;
    Status reason;  // why a failed download failed
};

enum class LoggerCommandKind {
    kConnect,        // the summary (and description) read when the logger is served
    kDownloadStart,  // the summary read that begins a download
    kSummary,        // a summary request on the serial line
    kDescriptionRead,
    kConfiguration,
    kStop,
    kDescriptionWrite,
    kSetClock,
};

enum class CommandOutcome {
    kDone,
    kGivenUp,  // unanswered after every retry
    kFailed,   // refused or not sent
};

struct CommandEnd {
    LoggerCommandKind command = LoggerCommandKind::kConnect;
    CommandOutcome outcome = CommandOutcome::kDone;
    Status reason;
};

struct AccessProblem {
    QString node;  // the device node this user may not open
    QString text;  // the status line naming the node and the fix
};

struct SessionEvent {
    SessionEventType type = SessionEventType::kLoggerArrived;
    AttachedLogger logger;  // the logger it concerns
    DownloadProgress progress;
    DownloadEnd download;
    CommandEnd command;
    AccessProblem access;
    int others = 0;
};
