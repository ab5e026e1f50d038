#pragma once

#include <QString>

#include "session/session_events.h"

// What the session logic needs of the window it serves: the status line, the progress bar,
// buttons and labels by id, and the pages. The main window implements it; so does the headless
// runner of the command-line tool.
class SessionWindow {
  public:
    virtual ~SessionWindow() = default;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void EnableControl(int id, bool enabled) = 0;
    virtual void ShowControl(int id, bool shown) = 0;
    virtual void SetControlText(int id, const QString& text) = 0;
    virtual void RefreshPages() = 0;    // summary rows and values, list, chart
    virtual void RefreshSummary() = 0;  // summary values only
    virtual void RepaintBattery() = 0;
    virtual void OpenConfigDialog() = 0;
    // What happened, as a typed value (see session_events.h); after the status text the
    // session logic chose for it.
    virtual void OnSessionEvent(const SessionEvent& /*event*/) {}
};

// Timers and posted messages of the window. Posted messages are delivered later, one at a time,
// on the window's thread, in the order they were posted; Post may be called from any thread.
class SessionScheduler {
  public:
    virtual ~SessionScheduler() = default;
    virtual void SetTimer(int id, int milliseconds) = 0;  // arms or re-arms
    virtual void KillTimer(int id) = 0;
    virtual void Post(int message, long long wParam, long long lParam) = 0;
    virtual void PostToConfig(int message, long long wParam, long long lParam) = 0;
};

// Control ids the session logic enables, shows and labels.
enum SessionControl : int {
    kCtlDownload = 1004,
    kCtlSave = 1005,
    kCtlOpen = 1006,
    kCtlPrint = 1007,
    kCtlStartSetting = 1008,
    kCtlStatus = 1019,
    kCtlCalibrate = 1129,
    kCtlLoggerClock = 1134,
    kCtlLoggerState = 1135,
};

// Internal timers standing in for the waits of the serial sequences.
enum SessionStepTimer : int {
    kTimerSerialDownloadStart = 101,  // 1000 ms after the description request
    kTimerReRequest = 102,            // 200, 300, 400 ms between the four re-requests
    kTimerSerialOpenRetry = 103,      // 500 ms between tries to open a port that just arrived
};
