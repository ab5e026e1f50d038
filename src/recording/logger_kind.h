#pragma once

#include <QString>

// What each kind of logger is, in one table: how its identity names it, how it keeps its
// readings, what it can do over which line, where its summary and configuration fields lie,
// and how its recordings are stored in files. Code asks this table; nothing else tests a kind
// number against a list.

// Logger kinds, recognised from the first characters of the identity.
enum LoggerKind : int {
    kKindNone = 0,
    kKindTemp = 1,        // "U" not followed by "T"
    kKindTempShort = 2,   // "D" or "i": temperature only, no limits, short file fields
    kKindTempLimits = 3,  // "U" "T" not followed by "H"
    kKindTempHumi = 4,    // "U" "T" "H"
};
constexpr int kLoggerKindCount = 5;

// Positions of the summary fields in a USB summary reply (which starts with the 7-byte echo
// and holds the identity at 7-17). A serial summary frame has every field one position further
// on, little-endian. -1: the kind has no such field.
struct SummaryLayout {
    int usbBodyLength;  // reply bytes after the echo
    int serialLength;   // payload length of the serial summary frame; 0 without a serial line
    int start;          // 6-byte stamp
    int stop;           // 6-byte stamp
    int interval;       // minutes
    int intervalBytes;  // 1 or 2
    int tempUpper;      // alarm limits
    int tempLower;
    bool signMagnitudeLimits;  // over USB, bit 15 the sign
    int humiUpper;
    int humiLower;
    int tempStats;  // maximum, minimum, average
    int humiStats;
    int count;  // USB: memory bytes in use; serial: readings
};
constexpr int kSerialSummaryShift = 1;

// Positions of the configuration record's fields (bytes 0-6 are the command head). The serial
// configuration payload lays its fields out as the kind-4 USB record does, on every kind.
struct ConfigLayout {
    int usbLength;  // 0: not configurable over USB
    int start;      // 7-byte clock field of the chosen start
    int now;        // 7-byte clock field of the computer's time
    int interval;
    int tempUpper;
    int tempLower;
    bool signMagnitudeLimits;
    int humiUpper;
    int humiLower;
};

// Field widths of a recording file.
struct FileLayout {
    int intervalWidth;
    int countWidth;
    int numberFields;  // statistics and limits in the header
    int perReading;    // characters per reading (a pair for kind 4)
};

struct LoggerKindInfo {
    int kind;
    const char* prefixes[2];     // the identity starts with one of these
    const char* sampleIdentity;  // of the recordings the program generates for trying out
    int defaultDescriptionText;  // text number; -1: none
    int bytesPerReading;         // in the logger's memory: a pair takes 4
    bool humidity;
    bool alarmLimits;
    bool batteryGauge;          // reports run state and battery level
    bool configurableUsb;       // takes a configuration record over USB
    bool configurableSerial;    // takes a configuration record over the serial line
    bool keepsDescription;      // holds a description the program reads and writes
    bool serialLine;            // can be attached by the serial bridge
    bool serialClockSet;        // takes the computer's clock over the serial line
    bool calibrationButton;     // Calibration Time is offered while it records
    bool serialRunState;        // its serial summary reports the run state (else a data flag)
    bool downloadStops;         // a download asks for the summary in the form that stops it
    int serialClockPayload;     // bytes after the head of a set-clock or status-poll frame
    int serialDataFrameLength;  // payload of the data frames it streams
    int serialConfigReplyLength;
    SummaryLayout summary;
    ConfigLayout config;
    FileLayout file;
};

// The row of a kind; kinds outside 0-4 get the row of kind 0.
const LoggerKindInfo& KindInfo(int kind);

// The serial configuration payload of every kind that takes one: its fields lie as in the
// temperature-humidity logger's USB record, little-endian, the identity's first four
// characters at 14.
const ConfigLayout& SerialConfigLayout();
constexpr int kSerialConfigIdentity = 14;

int KindFromIdentity(const QString& identity);
// Whether a recording file may start with this character (an identity's first character).
bool IsIdentityStart(char c);

// Readings a logger of the kind can address: the byte address and the memory count are 16
// bits wide.
int KindCapacity(int kind);
