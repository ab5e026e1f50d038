// mvlog watch: every logger attached or arriving is downloaded once, all at the same time (each
// over its own thread), into a folder, with a line for each.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <thread>

#include "archive/archive_import.h"
#include "archive/audit_trail.h"
#include "mvlog_audit.h"
#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "recording/file_problem.h"
#include "recording/logger_kind.h"
#include "recording/units.h"
#include "session/access_problem.h"
#include "session/auto_download.h"
#include "session/file_commands.h"
#include "session/kept_downloads.h"
#include "session/logger_desk.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

namespace {

// SIGINT and SIGTERM only write a byte into a pipe; the event loop reads it between two
// deliveries, so a file being written is finished first and nothing is left half done.
int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char byte = 1;
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    (void)ignored;
}

class StopSignals {
  public:
    StopSignals() {
        if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &m_oldInt);
        ::sigaction(SIGTERM, &action, &m_oldTerm);
        m_installed = true;
    }
    ~StopSignals() {
        if (!m_installed) return;
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        ::sigaction(SIGTERM, &m_oldTerm, nullptr);
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int ReadEnd() const { return m_installed ? g_signalPipe[0] : -1; }

  private:
    bool m_installed = false;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

// One logger of the watch: its own conversation (recording, link, session, thread), from its
// arrival until its line is printed.
struct WatchedLogger {
    AttachedLogger logger;
    std::unique_ptr<LoggerCommand> command;
    enum class State { kConnecting, kDownloading, kDone } state = State::kConnecting;
    bool gone = false;
    bool completed = false;
    QDeadlineTimer stall;  // a download with no reading or status text for a minute has hung
};

class Watch {
  public:
    Watch(const MvlogOptions& o, std::FILE* out, std::FILE* err)
        : m_o(o),
          m_out(out),
          m_err(err),
          m_app(MvlogApplicationIfNone()),
          m_desk(Ch375(), Ch341Pt()),
          m_dir(o.dir.isEmpty() ? QStringLiteral(".") : o.dir) {
        if (const int fd = m_signals.ReadEnd(); fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, fd] {
                char bytes[16];
                while (::read(fd, bytes, sizeof bytes) > 0) {
                }
                m_stopped = true;
                m_loop.quit();
            });
        }
        m_tick.setInterval(1000);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            CheckStalls();
            CatchUpArchive();
        });
    }

    ~Watch() {
        FinishArchiving();
        m_desk.Unsubscribe(m_listener);
        m_loggers.clear();  // before the desk they listen to
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    int Run() {
        m_listener = m_desk.Subscribe([this](const AttachedLogger& logger, DeskChange change) {
            if (change == DeskChange::kArrived)
                Begin(logger);
            else if (change == DeskChange::kLeft)
                Left(logger);
            else if (change == DeskChange::kPortlessBridge)
                MvlogWrite(m_err, QStringLiteral("mvlog: ") +
                                      BridgeWithoutPortProblem(logger.place).trimmed() +
                                      QLatin1Char('\n'));
        });
        // --once: the loggers present now, or the first to arrive.
        m_starting = true;
        m_desk.Start();
        for (const AttachedLogger& logger : m_desk.Attached()) Begin(logger);
        m_starting = false;
        m_onceTaken = !m_loggers.empty();
        m_tick.start();
        while (!m_stopped && !OnceDone()) m_loop.exec();
        FinishArchiving();
        if (m_stopped) return 0;
        for (const auto& [place, w] : m_loggers)
            if (!w.completed) return 1;
        return m_failedOnce ? 1 : 0;
    }

  private:
    bool Wanted(const AttachedLogger& logger) const {
        if (m_o.usb && logger.Serial()) return false;
        if (m_o.port && (!logger.Serial() || logger.number != m_o.port)) return false;
        return true;
    }

    void Begin(const AttachedLogger& logger) {
        if (!Wanted(logger) || m_loggers.count(logger.place)) return;
        if (m_o.once && m_onceTaken) return;
        if (!m_starting) m_onceTaken = true;
        WatchedLogger& w = m_loggers[logger.place];
        w.logger = logger;
        w.command = std::make_unique<LoggerCommand>(m_err, &m_desk);
        HeadlessSession& session = w.command->Session();
        session.SetPrefix(logger.place + QStringLiteral(": "));
        const QString place = logger.place;
        session.m_onEvent = [this, place](const SessionEvent& event) { OnEvent(place, event); };
        w.command->Serve(logger);
    }

    void Left(const AttachedLogger& logger) {
        const auto it = m_loggers.find(logger.place);
        if (it == m_loggers.end() || !(it->second.logger == logger)) return;
        m_auto.Gone(logger.place);
        it->second.gone = true;
        // A download under way ends by itself (partial) and prints its line first.
        if (it->second.state != WatchedLogger::State::kDownloading) {
            it->second.state = WatchedLogger::State::kDone;
            Later([this, place = logger.place] { Drop(place); });
            m_loop.quit();
        }
    }

    // What a logger's session told. Runs inside the session's own handling: what it starts
    // waits until that has returned.
    void OnEvent(const QString& place, const SessionEvent& event) {
        const auto it = m_loggers.find(place);
        if (it == m_loggers.end()) return;
        WatchedLogger& w = it->second;
        switch (event.type) {
            case SessionEventType::kSummaryReady:
                if (w.state == WatchedLogger::State::kConnecting && m_auto.Ready(place))
                    Later([this, place] { StartDownload(place); });
                break;
            case SessionEventType::kProgress:
                w.stall = QDeadlineTimer(kStallMs);
                break;
            case SessionEventType::kDownloadEnded:
                if (w.state == WatchedLogger::State::kDownloading)
                    Later([this, place] { Finish(place, false); });
                break;
            case SessionEventType::kCommandEnded:
                // A logger that cannot be read is no download: it ends the watch's wait for it.
                if (w.state == WatchedLogger::State::kConnecting &&
                    event.command.outcome != CommandOutcome::kDone &&
                    (event.command.command == LoggerCommandKind::kConnect ||
                     event.command.outcome == CommandOutcome::kGivenUp))
                    Later([this, place] { GiveUp(place); });
                break;
            default:
                break;
        }
    }

    void StartDownload(const QString& place) {
        const auto it = m_loggers.find(place);
        if (it == m_loggers.end() || it->second.gone) return;
        WatchedLogger& w = it->second;
        if (!w.command->IdentityFitsFile()) {
            // Said on standard error; nothing could be kept.
            w.state = WatchedLogger::State::kDone;
            if (m_o.once) m_failedOnce = true;
            m_loop.quit();
            return;
        }
        w.state = WatchedLogger::State::kDownloading;
        w.stall = QDeadlineTimer(kStallMs);
        w.command->Session().SetStatusText(QString());
        w.command->Session().ForgetEvents();
        w.command->Controller().OnDownload();
    }

    void CheckStalls() {
        for (auto& [place, w] : m_loggers)
            if (w.state == WatchedLogger::State::kDownloading && w.stall.hasExpired())
                Finish(place, true);
    }

    void GiveUp(const QString& place) {
        const auto it = m_loggers.find(place);
        if (it == m_loggers.end() || it->second.state != WatchedLogger::State::kConnecting) return;
        it->second.state = WatchedLogger::State::kDone;
        if (m_o.once) m_failedOnce = true;
        m_loop.quit();
    }

    // Saves what arrived and prints the logger's line.
    void Finish(const QString& place, bool stalled) {
        const auto it = m_loggers.find(place);
        if (it == m_loggers.end() || it->second.state != WatchedLogger::State::kDownloading) return;
        WatchedLogger& w = it->second;
        w.state = WatchedLogger::State::kDone;
        LoggerCommand& c = *w.command;
        HeadlessSession& session = c.Session();
        const CRecording& r = c.Recording();
        const std::optional<DownloadEnd> end = session.Download();
        QString status = session.Status();
        if (stalled || !end || status.isEmpty()) status = LoadText(141);
        const bool kept =
            end && !stalled && end->outcome != DownloadOutcome::kFailed && end->received > 0;
        const bool partial = kept && end->outcome == DownloadOutcome::kPartial;
        w.completed = end && !stalled && end->outcome == DownloadOutcome::kComplete;
        const QString file = kept ? Save(c, partial) : QStringLiteral("-");
        if (w.completed && m_o.restart && !w.gone) status += Restart(c);
        const int readings = kept || w.completed ? r.m_count : r.m_shownCount;
        const QString line =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QLatin1Char('\t') + MvlogEscaped(r.m_id.trimmed()) + QLatin1Char('\t') +
            QString::number(readings) + QLatin1Char('\t') + file + QLatin1Char('\t') + status +
            QLatin1Char('\n');
        MvlogWrite(m_out, line);
        if (w.gone) Later([this, place] { Drop(place); });
        m_loop.quit();
    }

    void Drop(const QString& place) {
        const auto it = m_loggers.find(place);
        if (it == m_loggers.end() || it->second.state == WatchedLogger::State::kDownloading) return;
        // --once keeps the loggers it waits for, to know how they ended.
        if (m_o.once) return;
        m_loggers.erase(it);
    }

    bool OnceDone() const {
        if (!m_o.once || m_loggers.empty()) return false;
        for (const auto& [place, w] : m_loggers)
            if (w.state != WatchedLogger::State::kDone) return false;
        return true;
    }

    // Writes the recording into the folder under its own name, then into the archive; "-" when
    // that failed (said on standard error).
    QString Save(LoggerCommand& c, bool partial) {
        const KeptFile kept = SaveRecordingUnique(c.Recording(), m_dir, partial);
        // A copy waits in the data folder until the archive has it, wherever --dir is. The
        // download's audit entry goes first, with the file written.
        const CRecording& r = c.Recording();
        ArchiveLater({AuditAction::kDownload, r.m_id, DownloadAuditDetails(r, partial),
                      kept.saved ? kept.path : QString()},
                     PrepareArchive(c.Recording(), kept.saved ? kept.path : QString(), partial));
        if (!kept.saved) {
            c.Fail(m_dir + QStringLiteral(": ") +
                   FileFailureReason(kept.status, FileAccess::kWrite));
            return QStringLiteral("-");
        }
        const QString name = QFileInfo(kept.path).fileName();
        return m_o.dir.isEmpty() ? name : QDir(m_o.dir).filePath(name);
    }

    // The archive is written off the event loop's thread, so the other loggers' downloads go on
    // while a database is slow or away; what became of it comes back queued.
    void ArchiveLater(const AuditRecord& download, const PendingArchive& pending) {
        RunOffThread([this, download, pending] {
            RecordAction(download, m_err);
            const ArchivedDownload a = ArchivePending(pending);
            QMetaObject::invokeMethod(
                &m_context, [this, a] { Archived(a); }, Qt::QueuedConnection);
        });
    }

    void Archived(const ArchivedDownload& a) {
        if (a.outcome != ArchiveOutcome::kNotYetArchived) return;
        m_archiveBehind = true;
        MvlogWrite(
            m_err,
            QStringLiteral("mvlog: ") + a.waitingPath + QLatin1Char(':') +
                LoadOwnText(OwnText::kDownloadNotYetArchived).arg(DescribeArchiveResult(a.reason)) +
                QLatin1Char('\n'));
    }

    // Once a minute while a download waits for the archive, every waiting one is tried again.
    // The sync reads the files on this thread: mvlog's language and unit stay as they were set
    // until the watch has joined it.
    void CatchUpArchive() {
        if (!m_archiveBehind || m_syncing || !m_sinceSync.hasExpired()) return;
        m_syncing = true;
        m_sinceSync.setRemainingTime(kArchiveRetryMs);
        RunOffThread([this] {
            bool caughtUp = false;
            const QString url = ChosenArchiveUrl(std::nullopt);
            ArchiveLocation location;
            std::unique_ptr<ArchiveStore> store;
            if (ParseArchiveUrl(url, location) && OpenArchive(location, store)) {
                caughtUp = true;
                SyncKeptDownloads(*store, url,
                                  [&](const FileImport& f) { caughtUp = caughtUp && f.ok(); });
            }
            QMetaObject::invokeMethod(
                &m_context,
                [this, caughtUp] {
                    m_syncing = false;
                    if (caughtUp) m_archiveBehind = false;
                },
                Qt::QueuedConnection);
        });
    }

    // Plain threads, joined: what they did happens before anything after the join, also as
    // the thread sanitizer sees it.
    struct ArchiveThread {
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread;
    };

    template <typename F>
    void RunOffThread(F work) {
        std::erase_if(m_archiving, [](ArchiveThread& t) {
            if (!t.done->load()) return false;
            t.thread.join();
            return true;
        });
        ArchiveThread& t = m_archiving.emplace_back();
        t.thread = std::thread([done = t.done, work = std::move(work)] {
            work();
            done->store(true);
        });
    }

    // Every archive thread ends before the watch does, and what it said is delivered.
    void FinishArchiving() {
        for (ArchiveThread& t : m_archiving) t.thread.join();
        m_archiving.clear();
        QCoreApplication::sendPostedEvents(&m_context);
    }

    // What the line adds about starting the logger again.
    QString Restart(LoggerCommand& c) {
        const CRecording& r = c.Recording();
        const LoggerKindInfo& kind = KindInfo(r.m_kind);
        if (!(c.Serial() ? kind.configurableSerial : kind.configurableUsb))
            return LoadOwnText(OwnText::kWatchNotRestartable);
        return LoadOwnText(RestartLogger(c) ? OwnText::kWatchRestarted
                                            : OwnText::kWatchNotRestarted);
    }

    // Runs f once the event being handled has returned.
    template <typename F>
    void Later(F f) {
        QTimer::singleShot(0, &m_context, std::move(f));
    }

    static constexpr int kStallMs = 60000;
    static constexpr int kArchiveRetryMs = 60000;

    const MvlogOptions& m_o;
    std::FILE* const m_out;
    std::FILE* const m_err;
    StopSignals m_signals;
    std::unique_ptr<QCoreApplication> m_app;  // before everything that needs its event loop
    CLoggerDesk m_desk;
    const QString m_dir;
    AutoDownload m_auto;
    std::map<QString, WatchedLogger> m_loggers;
    int m_listener = 0;
    bool m_starting = false;  // taking the loggers attached when the watch starts
    bool m_onceTaken = false;
    bool m_failedOnce = false;
    QObject m_context;
    QEventLoop m_loop;
    QTimer m_tick;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_stopped = false;
    std::vector<ArchiveThread> m_archiving;
    bool m_archiveBehind = false;  // a download waits for the archive
    bool m_syncing = false;
    QDeadlineTimer m_sinceSync{kArchiveRetryMs};
};

}  // namespace

int WatchForLoggers(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    // The limits of a restart are written as the recording holds them, in degrees C.
    const QString unit = g_tempUnit;
    g_tempUnit = g_unitC;
    Watch watch(o, out, err);
    const int status = watch.Run();
    g_tempUnit = unit;
    return status;
}
