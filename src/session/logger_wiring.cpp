/*
 * Builds the link and the controller over one CQtScheduler and points the scheduler at the
 * controller. The destructor detaches the scheduler first, so no queued call reaches the
 * controller while the members are torn down.
 */
#include "session/logger_wiring.h"

CLoggerWiring::CLoggerWiring(CRecording& recording, SessionWindow& window, Ch375Driver& usb,
                             Ch341PtDriver& bridge, CLoggerDesk* desk)
    : m_link(recording, usb, m_scheduler),
      m_controller(recording, m_link, usb, bridge, window, m_scheduler, desk) {
    m_scheduler.Attach(&m_controller);
}

CLoggerWiring::~CLoggerWiring() {
    m_scheduler.Attach(nullptr);
}
