/*
 * Drives the main window's session logic with no window, for mvlog's logger commands.
 * HeadlessSession turns status texts and progress into lines and a bar on err, and keeps the typed
 * session events so a done() test can read them. Each event and each scheduler delivery rechecks
 * done() and quits the nested event loop once it holds. LoggerCommand owns the application object,
 * recording, session and wiring; it picks a logger from the options, serves it and waits on the
 * session. A replaceable clock gives the controller and link their time.
 */
#include "mvlog_session.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <iterator>

#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "recording/page_texts.h"
#include "recording/readings_hash.h"
#include "recording/recording_file.h"
#include "session/access_problem.h"
#include "texts/texts.h"

namespace {

// Characters in the bar; DrawBar fills percent * 40 / 100 of them.
constexpr int kBarWidth = 40;

// Empty until SetMvlogClock sets it; MvlogNow then falls back to the system time.
std::function<time64()>& Clock() {
    static std::function<time64()> clock;
    return clock;
}

}  // namespace

// Null when an application object already exists, which keeps its owner. argc and argv are static
// because Qt requires them to stay valid for the object's whole life.
std::unique_ptr<QCoreApplication> MvlogApplicationIfNone() {
    if (QCoreApplication::instance()) return nullptr;
    static int argc = 1;
    static char name[] = "mvlog";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// An empty function returns MvlogNow to the system clock.
void SetMvlogClock(std::function<time64()> now) {
    Clock() = std::move(now);
}

time64 MvlogNow() {
    return Clock() ? Clock()() : time64(std::time(nullptr));
}

// Flushed at once so status lines and the bar's carriage-return redraws appear in order with other
// output.
void MvlogWrite(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), f);
    std::fflush(f);
}

QString MvlogEscaped(const QString& text) {
    return EscapedText(text);
}

// For example, known false gives "run state\tnot reported\n".
QString RunStateLine(bool known, int runState) {
    return QStringLiteral("run state\t") +
           (known ? RunStateText(runState) : QStringLiteral("not reported")) + QLatin1Char('\n');
}

// ---- HeadlessSession ----

HeadlessSession::HeadlessSession(const CRecording& recording, std::FILE* err)
    : m_recording(recording), m_err(err), m_terminal(::isatty(::fileno(err)) == 1) {}

// Ends an open bar line so later output starts on a fresh line.
HeadlessSession::~HeadlessSession() {
    EndProgressLine();
}

// A timer or message the scheduler delivers may change what done() reads, so each one rechecks it.
void HeadlessSession::Watch(CQtScheduler& scheduler) {
    scheduler.m_afterTimer = [this] { Recheck(); };
    scheduler.m_afterMessage = [this](int) { Recheck(); };
}

// The typed state is updated before m_onEvent and Recheck run, so both see this event's effect.
void HeadlessSession::OnSessionEvent(const SessionEvent& event) {
    switch (event.type) {
        case SessionEventType::kLoggerArrived:
            m_left = false;
            break;
        case SessionEventType::kLoggerLeft:
            m_left = true;
            break;
        case SessionEventType::kSummaryReady:
            m_summaryReady = true;
            break;
        case SessionEventType::kProgress:
            Activity();
            break;
        case SessionEventType::kDownloadEnded:
            m_download = event.download;
            break;
        case SessionEventType::kCommandEnded:
            // Keyed by command kind: only the latest end of each kind is kept.
            m_commands[int(event.command.command)] = event.command;
            if (event.command.outcome == CommandOutcome::kGivenUp) m_gaveUp = true;
            break;
        case SessionEventType::kClockRead:
            m_clockRead = true;
            break;
        case SessionEventType::kAccessProblem:
            m_access = event.access;
            break;
        case SessionEventType::kOthersChanged:
            break;
    }
    if (m_onEvent) m_onEvent(event);
    Recheck();
}

std::optional<CommandEnd> HeadlessSession::LastCommand(LoggerCommandKind command) const {
    const auto it = m_commands.constFind(int(command));
    if (it == m_commands.constEnd()) return std::nullopt;
    return *it;
}

// Summary, departure and access problem are kept: only per-command results are cleared.
void HeadlessSession::ForgetEvents() {
    m_commands.clear();
    m_gaveUp = false;
    m_clockRead = false;
    m_download.reset();
}

// Returns at once without a loop when done() already holds. The local loop, done and timer are
// published to members so Recheck and Activity reach them, and cleared after exec, since they die
// with this call. m_deadline is set only with activityRestarts, so only then does Activity restart
// the timer.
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
    // Evaluated again, so a deadline firing just as done() becomes true still counts as success.
    return done();
}

// Does nothing outside RunUntil, where m_loop is null.
void HeadlessSession::Recheck() {
    if (m_loop && (*m_done)()) m_loop->quit();
}

// Every text is stored and counts as activity; only a new, non-empty one is printed, after ending
// an open bar line so the status does not append to it.
void HeadlessSession::SetStatusText(const QString& text) {
    m_status = text;
    Activity();
    if (text.isEmpty() || text == m_printed) return;
    EndProgressLine();
    MvlogWrite(m_err, m_prefix + text + QLatin1Char('\n'));
    m_printed = text;
}

// Activity only when new readings were shown, so repeated progress messages alone do not keep a
// stalled download alive.
void HeadlessSession::SetProgress(int position) {
    if (m_recording.m_shownCount != m_lastShown) {
        m_lastShown = m_recording.m_shownCount;
        Activity();
    }
    // A reset leaves the last bar standing; loggers side by side draw none.
    if (m_terminal && m_prefix.isEmpty() && position > 0) DrawBar();
}

void HeadlessSession::Activity() {
    if (m_deadline) m_deadline->start(m_limitMs);
}

// The bar follows the readings received, which may be ahead of the last progress message.
void HeadlessSession::DrawBar() {
    // Example: count 2880, shown 720 gives percent 25, filled 10: ten '#', thirty '.', " 25%
    // 720/2880". 100LL keeps 100 * shown from overflowing; the clamp bounds shown above count;
    // count 0 shows 0%.
    const int count = m_recording.m_count;
    const int shown = m_recording.m_shownCount;
    const int percent = count > 0 ? std::clamp(int(100LL * shown / count), 0, 100) : 0;
    const int filled = percent * kBarWidth / 100;
    const QString line = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) +
                         QString(kBarWidth - filled, QLatin1Char('.')) + QLatin1Char(']') +
                         QString::asprintf(" %3d%%  %d/%d", percent, shown, count);
    // The leading \r makes each line overwrite the last; an unchanged line is not written again.
    if (line == m_progressLine) return;
    MvlogWrite(m_err, line);
    m_progressLine = line;
}

// Redraws with the latest counts before the newline, so the final bar shows every reading
// received.
void HeadlessSession::EndProgressLine() {
    if (m_progressLine.isEmpty()) return;
    DrawBar();
    MvlogWrite(m_err, QStringLiteral("\n"));
    m_progressLine.clear();
}

// Polls done() every 10 ms instead of relying on Recheck, since no single session reports the
// changes.
bool MvlogRunUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (done()) return true;
    poll.start(10);
    deadline.start(ms);
    loop.exec();
    return done();
}

// ---- LoggerCommand ----

LoggerCommand::LoggerCommand(std::FILE* err, CLoggerDesk* desk)
    : m_app(MvlogApplicationIfNone()),
      m_recording(std::make_unique<CRecording>()),
      m_err(err),
      m_session(*m_recording, err),
      m_wiring(*m_recording, m_session, Ch375(), Ch341Pt(), desk),
      m_link(m_wiring.Link()),
      m_controller(m_wiring.Controller()) {
    // Both clock hooks go through MvlogNow, so SetMvlogClock reaches the controller and link too.
    m_session.Watch(m_wiring.Scheduler());
    m_controller.m_now = MvlogNow;
    m_link.m_now = MvlogNow;
    // A command talks to the logger it was given; others coming and going change nothing.
    m_controller.FollowDesk(false);
}

// Defined here, where QCoreApplication and CRecording are complete, so their unique_ptrs can
// destroy them.
LoggerCommand::~LoggerCommand() = default;

// The desk is started before its attached list is read. Precedence: --at, then --port, then --usb,
// then the only attached logger.
int LoggerCommand::Connect(const MvlogOptions& o) {
    CLoggerDesk& desk = m_controller.Desk();
    desk.Start();
    const std::vector<AttachedLogger>& attached = desk.Attached();
    if (!o.at.isEmpty()) {
        const AttachedLogger* logger = desk.Find(o.at);
        if (!logger) return Refuse(QStringLiteral("no logger at %1").arg(o.at));
        return ConnectTo(*logger);
    }
    if (o.port) {
        const auto it = std::ranges::find_if(
            attached, [&](const AttachedLogger& l) { return l.Serial() && l.number == o.port; });
        // A port the bridge layer does not name is tried all the same, as asked.
        return ConnectTo(it != attached.end()
                             ? *it
                             : AttachedLogger{LoggerLine::kSerial,
                                              QStringLiteral("serial:COM%1").arg(o.port), o.port});
    }
    if (o.usb) {
        const auto it = std::ranges::find(attached, LoggerLine::kUsb, &AttachedLogger::line);
        if (it == attached.end()) return Refuse(QStringLiteral("no logger on USB"));
        return ConnectTo(*it);
    }
    if (attached.empty()) {
        // An adapter there without its serial port is why, and has a fix.
        const std::vector<QString> portless = desk.PortlessBridges();
        if (!portless.empty()) return Refuse(BridgeWithoutPortProblem(portless.front()).trimmed());
        return Refuse(QStringLiteral("no logger found"));
    }
    // With two or more attached, each place is listed on its own indented line and the exit is 2,
    // not 1.
    if (attached.size() > 1) {
        QString list = QStringLiteral("several loggers are attached; name one with --at:");
        for (const AttachedLogger& l : attached) list += QStringLiteral("\n  ") + l.place;
        Fail(list);
        return 2;
    }
    return ConnectTo(attached.front());
}

// Fail returns false, so the check returns false after the message.
bool LoggerCommand::IdentityFitsFile() {
    const QString& id = m_recording->m_id;
    if (IdentityFitsRecordingFile(id)) return true;
    return Fail(QStringLiteral("the logger's identity \"%1\" cannot be kept in a recording file "
                               "(only digits, '-', '.' and blanks may follow its first four "
                               "characters): nothing is downloaded")
                    .arg(MvlogEscaped(id)));
}

// Set before serving so ConnectTo's later checks know the line is serial.
void LoggerCommand::Serve(const AttachedLogger& logger) {
    m_serial = logger.Serial();
    m_controller.Serve(logger);
}

// Waits up to kMvlogAnswerMs, without activity restarts, for a summary, a failed connect, a
// given-up command or the logger leaving. The results are then tried in that order of precedence:
// summary (0), access problem, unopened serial port, departure, silent serial logger, and
// otherwise a USB logger with status LoadText(27).
int LoggerCommand::ConnectTo(const AttachedLogger& logger) {
    m_session.SetStatusText(LoadText(3));  // as the start-up scan says it
    Serve(logger);
    const auto connectFailed = [&] {
        const auto connect = m_session.LastCommand(LoggerCommandKind::kConnect);
        return connect && connect->outcome != CommandOutcome::kDone;
    };
    m_session.RunUntil(
        [&] {
            return m_session.SummaryReady() || connectFailed() || m_session.GaveUp() ||
                   m_session.LoggerLeft();
        },
        kMvlogAnswerMs, false);
    if (m_session.SummaryReady()) return 0;
    if (m_session.Access()) return Refuse(m_session.Access()->text.trimmed());
    // Only over serial does a failed connect mean the port could not be opened.
    if (connectFailed() && m_serial)
        return Refuse(QStringLiteral("port COM%1 cannot be opened").arg(logger.number));
    if (m_session.LoggerLeft()) return Refuse(QStringLiteral("the logger went"));
    if (m_serial) {
        // A command given up said so on the status line.
        if (!m_session.GaveUp())
            Fail(QStringLiteral("the logger on COM%1 does not answer").arg(logger.number));
        return 1;
    }
    m_session.SetStatusText(LoadText(27));
    return 1;
}

int LoggerCommand::Refuse(const QString& reason) {
    Fail(reason);
    return 1;
}

bool LoggerCommand::Fail(const QString& reason) {
    MvlogWrite(m_err, QStringLiteral("mvlog: ") + reason + QLatin1Char('\n'));
    return false;
}

// Forgets earlier events first so Download() and GaveUp tell of this download alone. Activity
// restarts the deadline, so the minute runs from the last reading or status text. A stop() that
// holds returns kEnded even when Download() is still empty.
LoggerCommand::DownloadRun LoggerCommand::RunDownload(const std::function<bool()>& stop) {
    // A download that shows neither a new reading nor a new status text for this long has hung.
    constexpr int kStallMs = 60000;
    m_session.ForgetEvents();
    m_controller.OnDownload();
    const bool ended = m_session.RunUntil(
        [&] { return (stop && stop()) || m_session.Download().has_value(); }, kStallMs, true);
    return ended ? DownloadRun::kEnded : DownloadRun::kStalled;
}
