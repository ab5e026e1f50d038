/*
 * Runs the session's timers and posted calls on the thread that created the scheduler. Each timer
 * id gets one QTimer, created on first use. Post and PostToConfig queue lambdas on m_context. The
 * destructor clears the controller, then the context, then the timers.
 */
#include "session/qt_scheduler.h"

#include <QMetaObject>
#include <QTimer>

#include "session/session_controller.h"

CQtScheduler::CQtScheduler() : m_context(std::make_unique<QObject>()) {}

CQtScheduler::~CQtScheduler() {
    m_controller = nullptr;
    m_context.reset();
    m_timers.clear();
}

void CQtScheduler::SetTimer(int id, int milliseconds) {
    // A new id gets an empty slot from operator[]. Its timer is connected only once, and later
    // calls just restart it.
    std::unique_ptr<QTimer>& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, m_context.get(), [this, id] {
            if (m_controller) m_controller->OnTimer(id);
            if (m_afterTimer) m_afterTimer();
        });
    }
    // QTimer::start restarts a running timer, so setting an active id again postpones its next
    // tick by the new interval.
    timer->start(milliseconds);
}

void CQtScheduler::KillTimer(int id) {
    const auto it = m_timers.find(id);
    // An unknown id is ignored. The timer is only stopped and stays in the map for reuse.
    if (it != m_timers.end()) it->second->stop();
}

void CQtScheduler::Post(int message, long long wParam, long long lParam) {
    // Called from the chip layers' threads too: handled on the scheduler's thread.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, message, wParam, lParam] {
            if (m_controller) m_controller->OnMessage(message, wParam, lParam);
            if (m_afterMessage) m_afterMessage(message);
        },
        Qt::QueuedConnection);
}

void CQtScheduler::PostToConfig(int message, long long wParam, long long lParam) {
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, message, wParam, lParam] {
            // The callback is checked when the message is delivered, not when it is posted, so a
            // message is dropped if no handler is set by then.
            if (m_toConfig) m_toConfig(message, wParam, lParam);
        },
        Qt::QueuedConnection);
}
