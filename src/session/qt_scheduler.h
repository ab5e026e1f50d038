#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

#include "link/messages.h"
#include "session/session_window.h"

class CSessionController;
class QTimer;

// The window's timers and posted messages on Qt: timers repeat until killed, as window timers
// do, and posted messages are queued to the thread that created the scheduler and handed to
// the controller there, in order. The link posts through it too. Used by the main window and
// by mvlog's headless runner alike.
class CQtScheduler final : public SessionScheduler, public LinkEvents {
  public:
    CQtScheduler();
    ~CQtScheduler() override;
    CQtScheduler(const CQtScheduler&) = delete;
    CQtScheduler& operator=(const CQtScheduler&) = delete;

    // Where timers and messages go; null stops their delivery.
    void Attach(CSessionController* controller) { m_controller = controller; }

    // Called after each timer and each message was handled (mvlog watches for its end there).
    std::function<void()> m_afterTimer;
    std::function<void(int message)> m_afterMessage;
    // Messages for the configuration dialog; dropped while none is open.
    std::function<void(int message, long long wParam, long long lParam)> m_toConfig;

    // SessionScheduler
    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    // Any thread.
    void Post(int message, long long wParam, long long lParam) override;
    void PostToConfig(int message, long long wParam, long long lParam) override;

    // LinkEvents
    void PostToMain(int message, long long wParam, long long lParam) override {
        Post(message, wParam, lParam);
    }

  private:
    CSessionController* m_controller = nullptr;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    // Context of the timers' and the queued messages' calls; goes first, taking the calls
    // still queued with it.
    std::unique_ptr<QObject> m_context;
};
