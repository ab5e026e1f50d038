#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "link/logger_link.h"
#include "link/messages.h"
#include "recording/recording.h"
#include "session/logger_desk.h"
#include "session/serial_session.h"
#include "session/session_shared.h"
#include "session/session_window.h"
#include "session/usb_session.h"

class Ch341PtDriver;

// The front of the session logic of one conversation with a logger: which logger it serves
// (by its place on the desk), the status texts its arrival and going bring, and the routing of
// the window's commands, timers and posted messages to the USB session or the serial session.
// Runs on the window's thread. The window's controller follows the desk: it serves the first
// logger to arrive, and the next one when that one goes; mvlog's serve the logger they are
// given.
class CSessionController : public LinkEvents {
  public:
    // Without a desk the controller makes its own from the two chip layers.
    CSessionController(CRecording& recording, CLoggerLink& link, Ch375Driver& usb,
                       Ch341PtDriver& bridge, SessionWindow& window, SessionScheduler& scheduler,
                       CLoggerDesk* desk = nullptr);
    ~CSessionController() override;
    CSessionController(const CSessionController&) = delete;
    CSessionController& operator=(const CSessionController&) = delete;

    // Start-up: follows the desk's arrivals and removals, serves the first logger attached (a
    // USB one first), sets the status line.
    void StartupScan();
    // Whether a logger that arrives while none is served is served at once (the window's way);
    // on by default.
    void FollowDesk(bool follow) { m_followDesk = follow; }

    // Serves this logger from now on (not while a download runs: false). The one served
    // before is let go.
    bool Serve(const AttachedLogger& logger);
    std::optional<AttachedLogger> Served() const;
    // Attached loggers besides the one served.
    int OthersAttached() const;
    CLoggerDesk& Desk() { return *m_desk; }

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

    bool Busy() const { return m_shared.busy; }
    bool ConfigAllowed() const { return m_shared.configAllowed; }
    int RetriesLeft() const { return m_serial.RetriesLeft(); }
    int Watchdog() const { return m_serial.Watchdog(); }
    const LoggerPresence& Presence() const { return m_link.Presence(); }

    // The computer's clock for the clock records; tests replace it.
    std::function<time64()> m_now;

  private:
    void OnDeskChanged(const AttachedLogger& logger, DeskChange change);
    // The logger served went: its session lets it go.
    void ServedLeft();
    // Lets the logger served go (closing its device on its own thread).
    void Release();
    void TellOthers();
    void TellPortless(const QString& place);
    void ServeNext();
    void OnProgress(long long lParam);

    CLoggerLink& m_link;
    std::unique_ptr<CLoggerDesk> m_ownDesk;
    CLoggerDesk* m_desk;
    int m_deskListener = 0;
    bool m_followDesk = true;
    bool m_serving = false;
    bool m_serveNextPending = false;
    bool m_scanning = false;
    SessionShared m_shared;
    CUsbSession m_usbSession;
    CSerialSession m_serial;
};
