#include "mvlog_session.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <iterator>

#include "link/messages.h"
#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "recording/page_texts.h"
#include "session/access_problem.h"
#include "texts/texts.h"

namespace {

constexpr int kBarWidth = 40;

std::function<time64()>& Clock() {
    static std::function<time64()> clock;
    return clock;
}

std::unique_ptr<QCoreApplication> ApplicationIfNone() {
    if (QCoreApplication::instance()) return nullptr;
    static int argc = 1;
    static char name[] = "mvlog";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace

void SetMvlogClock(std::function<time64()> now) {
    Clock() = std::move(now);
}

time64 MvlogNow() {
    return Clock() ? Clock()() : time64(std::time(nullptr));
}

void MvlogWrite(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), f);
    std::fflush(f);
}

QString RunStateLine(bool known, int runState) {
    return QStringLiteral("run state\t") +
           (known ? RunStateText(runState) : QStringLiteral("not reported")) + QLatin1Char('\n');
}

// ---- HeadlessSession ----

HeadlessSession::HeadlessSession(const CRecording& recording, std::FILE* err)
    : m_recording(recording), m_err(err), m_terminal(::isatty(::fileno(err)) == 1) {}

HeadlessSession::~HeadlessSession() {
    EndProgressLine();
}

void HeadlessSession::Watch(CQtScheduler& scheduler, const CLoggerLink& link) {
    m_link = &link;
    scheduler.m_afterTimer = [this] { Delivered(0, true); };
    scheduler.m_afterMessage = [this](int message) {
        m_handled.insert(message);
        Delivered(message, false);
    };
}

void HeadlessSession::Delivered(int message, bool timer) {
    // The link marks an answer as it parses the reply, between deliveries; the session goes on
    // from it when it handles the message that follows (or, late, at the command's time-out),
    // and the pending command is then another. A time-out that gives the command up says so
    // on the status line instead.
    const SerialCommand before = m_pending;
    m_pending = m_link->Pending().command;
    const bool gaveUp = m_status == LoadText(27) || m_status == LoadText(132);
    if (before != SerialCommand::kNone && m_pending != before &&
        (message == WM_LOGGER_COMMAND_DONE || (timer && !gaveUp)))
        m_answered.insert(int(before));
    Recheck();
}

bool HeadlessSession::RunUntil(const std::function<bool()>& done, int ms, bool activityRestarts) {
    if (done()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_loop = &loop;
    m_done = &done;
    m_deadline = activityRestarts ? &deadline : nullptr;
    m_limitMs = ms;
    deadline.start(ms);
    loop.exec();
    m_loop = nullptr;
    m_done = nullptr;
    m_deadline = nullptr;
    return done();
}

void HeadlessSession::Recheck() {
    if (m_loop && (*m_done)()) m_loop->quit();
}

void HeadlessSession::SetStatusText(const QString& text) {
    m_status = text;
    Activity();
    if (text.isEmpty() || text == m_printed) return;
    EndProgressLine();
    MvlogWrite(m_err, text + QLatin1Char('\n'));
    m_printed = text;
}

void HeadlessSession::SetProgress(int position) {
    if (m_recording.m_shownCount != m_lastShown) {
        m_lastShown = m_recording.m_shownCount;
        Activity();
    }
    if (m_terminal && position > 0) DrawBar();  // a reset leaves the last bar standing
}

void HeadlessSession::Activity() {
    if (m_deadline) m_deadline->start(m_limitMs);
}

// The bar follows the readings received, which may be ahead of the last progress message.
void HeadlessSession::DrawBar() {
    const int count = m_recording.m_count;
    const int shown = m_recording.m_shownCount;
    const int percent = count > 0 ? std::clamp(int(100LL * shown / count), 0, 100) : 0;
    const int filled = percent * kBarWidth / 100;
    const QString line = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) +
                         QString(kBarWidth - filled, QLatin1Char('.')) + QLatin1Char(']') +
                         QString::asprintf(" %3d%%  %d/%d", percent, shown, count);
    if (line == m_progressLine) return;
    MvlogWrite(m_err, line);
    m_progressLine = line;
}

void HeadlessSession::EndProgressLine() {
    if (m_progressLine.isEmpty()) return;
    DrawBar();
    MvlogWrite(m_err, QStringLiteral("\n"));
    m_progressLine.clear();
}

// ---- LoggerCommand ----

LoggerCommand::LoggerCommand(std::FILE* err)
    : m_app(ApplicationIfNone()),
      m_recording(std::make_unique<CRecording>()),
      m_err(err),
      m_session(*m_recording, err),
      m_wiring(*m_recording, m_session),
      m_link(m_wiring.Link()),
      m_controller(m_wiring.Controller()) {
    m_session.Watch(m_wiring.Scheduler(), m_link);
    m_controller.m_now = MvlogNow;
    m_link.m_now = MvlogNow;
}

LoggerCommand::~LoggerCommand() = default;

bool LoggerCommand::Connect(const MvlogOptions& o) {
    LoggerPresence& presence = m_link.Presence();
    presence.Clear();
    CQtScheduler& scheduler = m_wiring.Scheduler();
    if (o.port) {
        m_serial = true;
        scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, o.port);
    } else if (o.usb) {
        if (!AnyUsbLogger()) {
            const QString denied = UsbAccessProblem(Ch375());
            return Fail(denied.isEmpty() ? QStringLiteral("no logger on USB") : denied.trimmed());
        }
        m_session.SetStatusText(LoadText(3));  // as the start-up scan says it
        presence.m_usbPresent = 1;             // the session logic finds its index again
        scheduler.Post(WM_LOGGER_USB_CHANGED, 0, -1);
    } else {
        m_controller.StartupScan();
        if (!presence.m_usbPresent && m_link.ComPortNumber() <= 0) {
            // The scan names a logger it found but may not open in the status line.
            const QString status = m_session.Status().trimmed();
            return Fail(status.isEmpty() || status == LoadText(0).trimmed()
                            ? QStringLiteral("no logger found")
                            : status);
        }
        m_serial = !presence.m_usbPresent;
    }
    return m_serial ? ConnectSerial(o.port ? o.port : m_link.ComPortNumber()) : ConnectUsb();
}

bool LoggerCommand::Fail(const QString& reason) {
    MvlogWrite(m_err, QStringLiteral("mvlog: ") + reason + QLatin1Char('\n'));
    return false;
}

LoggerCommand::DownloadRun LoggerCommand::RunDownload(const std::function<bool()>& stop) {
    // A download that shows neither a new reading nor a new status text for this long has hung.
    constexpr int kStallMs = 60000;
    m_session.ForgetEnd();
    m_controller.OnDownload();
    if (!m_serial && !m_controller.Busy()) return DownloadRun::kNotStarted;
    const QString ends[] = {LoadText(28), LoadText(141), LoadText(27)};
    // The session is no longer busy once the download completed, failed or its logger went;
    // a serial logger that never answers its first requests shows a failure text while the
    // session still waits.
    const bool ended = m_session.RunUntil(
        [&] {
            return (stop && stop()) || !m_controller.Busy() ||
                   std::ranges::find(ends, m_session.Status()) != std::end(ends);
        },
        kStallMs, true);
    return ended ? DownloadRun::kEnded : DownloadRun::kStalled;
}

bool LoggerCommand::SerialGaveUp() const {
    return m_session.Status() == LoadText(27) || m_session.Status() == LoadText(4);
}

bool LoggerCommand::AnyUsbLogger() {
    Ch375Driver& usb = Ch375();
    for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
        if (usb.OpenDevice(index) != kCh375InvalidHandle) {
            usb.CloseDevice(index);
            return true;
        }
    }
    return false;
}

bool LoggerCommand::ConnectUsb() {
    m_session.RunUntil([&] { return m_session.Handled(WM_LOGGER_USB_CHANGED); }, kMvlogAnswerMs,
                       false);
    if (m_link.IsOpen() && m_recording->m_kind != kKindNone) return true;
    m_session.SetStatusText(LoadText(27));
    return false;
}

bool LoggerCommand::ConnectSerial(int port) {
    auto connected = [&] { return m_link.Presence().m_serialPresent && m_link.PendingCode() == 0; };
    auto portFailed = [&] {
        return m_session.Handled(WM_LOGGER_SERIAL_PORT) && !m_link.PortOpen();
    };
    m_session.RunUntil([&] { return connected() || portFailed() || SerialGaveUp(); },
                       kMvlogAnswerMs, false);
    if (connected()) return true;
    if (portFailed()) {
        const QString denied = m_session.Status().trimmed();
        return Fail(denied.isEmpty() ? QStringLiteral("port COM%1 cannot be opened").arg(port)
                                     : denied);
    }
    if (!SerialGaveUp()) Fail(QStringLiteral("the logger on COM%1 does not answer").arg(port));
    return false;
}
