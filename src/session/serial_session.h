#pragma once

#include "session/session_shared.h"

// A logger on a serial bridge port: the connection (summary, description), the download that
// streams its readings under the watchdog of timer 5, the time-out and retries of the pending
// command (timer 4), the answers to the commands, the idle poll of the logger's clock
// (timer 6) and Calibration Time.
class CSerialSession {
  public:
    explicit CSerialSession(SessionShared& shared) : m_s(shared) {}

    // WM_LOGGER_SERIAL_PORT: port > 0 arrived (open it and ask for the summary), < 0 gone.
    void OnPortChanged(long port);
    void OnDownload();
    void OnCalibrateTime();
    void OnSummary();
    void OnCommandSent(long long a, long long b);
    void OnCommandDone();
    void OnClockRead();
    void OnPortLost();
    void OnTimer(int id);

    int RetriesLeft() const { return m_retriesLeft; }
    int Watchdog() const { return m_watchdog; }

  private:
    void ContinueDownload();
    void CommandTimeout();
    void DownloadWatchdog();
    // Ends a download that did not complete; with loggerGone what arrived is kept and shown.
    void StopDownload(bool loggerGone);
    // The port went: a download under way keeps what arrived (its watchdog ends it); Download
    // waits for a logger.
    void LoggerGone();
    // Opens the port and asks for the summary; a port held or not yet permitted is tried again.
    void OpenPort(int port);
    void IdlePoll();
    void ReRequestStep();

    SessionShared& m_s;
    int m_watchdog = 0;
    // Tries left to open a port that has just arrived: every half second for 15 s.
    static constexpr int kOpenRetryMs = 500;
    static constexpr int kOpenRetries = 30;
    int m_openRetriesLeft = 0;
    int m_openRetryPort = 0;
    int m_retriesLeft = 0;
    bool m_resendInProgress = false;  // a command sent again by the time-out keeps its retries
    int m_reRequestsLeft = 0;
};
