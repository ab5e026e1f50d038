#pragma once

// Window messages posted to the main window (and 1132 also to the configuration dialog) by the
// driver callbacks and the serial link, and the main window's timers. The numbers are those the
// loggers' session logic has always used.
enum LoggerMessage : int {
    WM_LOGGER_USB_CHANGED = 1125,     // (0, -1) USB logger arrived, left or must be read again
    WM_LOGGER_PROGRESS = 1126,        // (0, -1) show progress, (0, 0) reset
    WM_LOGGER_SERIAL_PORT = 1127,     // (0, port) arrival, (0, -port) removal
    WM_LOGGER_SERIAL_SUMMARY = 1128,  // (1, 1) a serial summary was decoded
    WM_LOGGER_COMMAND_SENT = 1129,    // (0, retries) a serial command went out; (1, ms) arm timer 6
    WM_LOGGER_CLOCK_ALLOWED = 1130,   // (1, 0) enable Calibration Time, else disable
    WM_LOGGER_PORT_LOST = 1131,       // (0, 0) the serial port has gone
    WM_LOGGER_CLOCK = 1132,           // (1, 0) the logger's clock was read
    WM_LOGGER_COMMAND_DONE = 1133,    // (0, 0) the pending serial command was answered
};

enum LoggerTimer : int {
    kTimerUsbDownloadStep = 1,  // 50 ms, one shot
    kTimerUsbStatusPoll = 2,    // 1000 ms, then 5000 ms
    kTimerSerialCommand = 4,    // 5000 ms: time-out of the pending serial command
    kTimerSerialDownload = 5,   // 1000 ms: serial download watchdog and progress
    kTimerSerialIdlePoll = 6,   // 500, 1500 or 4500 ms, one shot
};

// Where the link posts its messages; the session logic implements it (a test records them).
class LinkEvents {
  public:
    virtual ~LinkEvents() = default;
    virtual void PostToMain(int message, long long wParam, long long lParam) = 0;
    // The configuration dialog, when one is open; otherwise nothing happens.
    virtual void PostToConfig(int message, long long wParam, long long lParam) = 0;
};
