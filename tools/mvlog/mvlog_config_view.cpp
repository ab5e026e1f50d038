/*
 * Lets the configuration logic run without a window: texts are kept in a table, and messages are
 * stored and echoed to err. Timer ticks call m_onTimer, and End stops the timer.
 */
#include "mvlog_config_view.h"

#include "mvlog_session.h"

HeadlessConfigView::HeadlessConfigView(std::FILE* err) : m_err(err) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_onTimer) m_onTimer();
    });
}

time64 HeadlessConfigView::ChosenStart() const {
    return m_start ? *m_start : m_now();
}

void HeadlessConfigView::Tell(const QString& message) {
    m_told.append(message);
    MvlogWrite(m_err, message + QLatin1Char('\n'));
}

void HeadlessConfigView::End(int) {
    m_ended = true;
    m_timer.stop();
}
