#pragma once

#include <QString>
#include <functional>

#include "link/logger_link.h"
#include "link/messages.h"
#include "recording/recording.h"
#include "session/serial_session.h"
#include "session/session_shared.h"
#include "session/session_window.h"
#include "session/usb_session.h"

class Ch341PtDriver;

// The front of the session logic of the main window: the start-up scan, the notifications of
// the two chip layers, which line a logger is on, the status texts those bring, and the
// routing of the window's commands, timers and posted messages to the USB session or the
// serial session. Runs on the window's thread, but for the two notification callbacks.
class CSessionController : public LinkEvents {
  public:
    CSessionController(CRecording& recording, CLoggerLink& link, Ch375Driver& usb,
                       Ch341PtDriver& bridge, SessionWindow& window, SessionScheduler& scheduler);
    ~CSessionController() override;
    CSessionController(const CSessionController&) = delete;
    CSessionController& operator=(const CSessionController&) = delete;

    // Start-up: registers the notifications, finds a logger (USB first), sets the status line.
    void StartupScan();

    // Commands.
    void OnDownload();
    void OnCalibrateTime();
    void OnStartSetting();
    // A recording from a file replaced the logger's: Start Setting goes off until a logger
    // that may be configured connects again.
    void ForbidConfiguration();

    void OnTimer(int id);
    void OnMessage(int message, long long wParam, long long lParam);

    // LinkEvents: the link's posts go to the window's queue.
    void PostToMain(int message, long long wParam, long long lParam) override;
    void PostToConfig(int message, long long wParam, long long lParam) override;

    // The notifications of the two chip layers (on their threads).
    void OnUsbNotify(unsigned long eventCode);
    void OnSerialNotify(long value);
    // Registers this controller's USB notification for a device index.
    void RegisterUsbNotify(unsigned index);

    bool Busy() const { return m_shared.busy; }
    bool ConfigAllowed() const { return m_shared.configAllowed; }
    int RetriesLeft() const { return m_serial.RetriesLeft(); }
    int Watchdog() const { return m_serial.Watchdog(); }
    const LoggerPresence& Presence() const { return m_link.Presence(); }

    // The computer's clock for the clock records; tests replace it.
    std::function<time64()> m_now;

  private:
    static void UsbNotifyRoutine(void* controller, unsigned long eventCode);
    static void SerialNotifyRoutine(void* controller, long value);
    void OnProgress(long long lParam);

    CLoggerLink& m_link;
    Ch375Driver& m_usb;
    Ch341PtDriver& m_bridge;
    SessionShared m_shared;
    CUsbSession m_usbSession;
    CSerialSession m_serial;
};
