#pragma once

#include <QString>
#include <functional>

#include "link/logger_link.h"
#include "link/messages.h"
#include "recording/recording.h"

class Ch341PtDriver;

// What the session logic needs of the window it serves: the status line, the progress bar,
// buttons and labels by id, and the pages. The main window implements it; so does the headless
// download of the command-line tool.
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
};

// The session logic of the main window: detection and hot-plug, the USB download and status
// poll, the serial download with its watchdog, command time-outs and retries, acknowledgements,
// the idle poll of the logger's clock, Calibration Time. Runs on the window's thread, driven by
// the window's timers and posted messages.
class CSessionController : public LinkEvents {
  public:
    CSessionController(CRecording& recording, CLoggerLink& link, Ch375Driver& usb,
                       Ch341PtDriver& bridge, SessionWindow& window, SessionScheduler& scheduler);
    ~CSessionController() override;

    // Start-up: registers the notifications, finds a logger (USB first), sets the status line.
    void StartupScan();

    // Commands.
    void OnDownload();
    void OnCalibrateTime();
    void OnStartSetting();

    void OnTimer(int id);
    void OnMessage(int message, long long wParam, long long lParam);

    // LinkEvents: the link's posts go to the window's queue.
    void PostToMain(int message, long long wParam, long long lParam) override;
    void PostToConfig(int message, long long wParam, long long lParam) override;

    // The notification callbacks of the two chip layers (on their threads).
    void OnUsbNotify(unsigned long eventCode);
    void OnSerialNotify(long value);

    bool Busy() const { return m_busy; }
    int ConfigAllowed() const { return m_configAllowed; }
    int RetriesLeft() const { return m_retriesLeft; }
    int Watchdog() const { return m_watchdog; }

    // The computer's clock for the clock texts; tests replace it.
    std::function<time64()> m_now;

  private:
    void ProbeUsbDevices();
    void OnUsbChanged();
    void OnSerialPortChanged(long port);
    void OnSerialSummary();
    void OnCommandSent(long long a, long long b);
    void OnCommandDone();
    void OnClockRead();
    void OnPortLost();
    void OnProgress(long long lParam);

    void UsbDownloadStep();
    void UsbDownloadComplete();
    void UsbDownloadFailed();
    void UsbStatusPoll();
    void StartSerialDownload();
    void ContinueSerialDownload();
    void SerialCommandTimeout();
    void SerialDownloadWatchdog();
    void StopSerialDownload();
    void SerialIdlePoll();
    void ReRequestStep();
    void ClearReceive();
    void RestoreButtonsAfterDownload();

    CRecording& m_recording;
    CLoggerLink& m_link;
    Ch375Driver& m_usb;
    Ch341PtDriver& m_bridge;
    SessionWindow& m_window;
    SessionScheduler& m_scheduler;

    bool m_busy = false;
    bool m_usbDownloading = false;
    int m_watchdog = 0;
    int m_retriesLeft = 0;
    int m_configAllowed = 0;
    bool m_resendInProgress = false;  // a command sent again by the time-out keeps its retries
    int m_reRequestsLeft = 0;
};
