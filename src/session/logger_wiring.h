#pragma once

#include "link/logger_link.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "session/qt_scheduler.h"
#include "session/session_controller.h"

// The link and the session logic of one window, created and connected in one place: the Qt
// scheduler carries the link's posts and the window's timers to the controller. The
// application object owns one for the main window; mvlog's runner owns one with no window.
class CLoggerWiring {
  public:
    CLoggerWiring(CRecording& recording, SessionWindow& window, Ch375Driver& usb = Ch375(),
                  Ch341PtDriver& bridge = Ch341Pt(), CLoggerDesk* desk = nullptr);
    // Several conversations side by side (mvlog watch) share one desk.
    CLoggerWiring(CRecording& recording, SessionWindow& window, CLoggerDesk& desk)
        : CLoggerWiring(recording, window, desk.Usb(), desk.Bridge(), &desk) {}
    ~CLoggerWiring();
    CLoggerWiring(const CLoggerWiring&) = delete;
    CLoggerWiring& operator=(const CLoggerWiring&) = delete;

    CQtScheduler& Scheduler() { return m_scheduler; }
    CLoggerLink& Link() { return m_link; }
    CSessionController& Controller() { return m_controller; }

  private:
    // In this order: the controller goes first (its notifications stop), then the link (its
    // port closes), then the scheduler (the calls still queued go with it).
    CQtScheduler m_scheduler;
    CLoggerLink m_link;
    CSessionController m_controller;
};
