// mvlog watch: every logger that arrives is downloaded once, into a folder, with a line for it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "recording/logger_kind.h"
#include "recording/units.h"
#include "session/auto_download.h"
#include "session/file_commands.h"
#include "session/kept_downloads.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

namespace {

// How long one wait for a logger lasts before it is simply begun again.
constexpr int kWaitChunkMs = 3600 * 1000;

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

class Watch {
  public:
    Watch(const MvlogOptions& o, std::FILE* out, std::FILE* err)
        : m_o(o), m_out(out), m_command(err), m_dir(o.dir.isEmpty() ? QStringLiteral(".") : o.dir) {
        HeadlessSession& session = m_command.Session();
        session.m_onLoggerReady = [this] { OnReady(); };
        session.m_onLoggerGone = [this] {
            m_auto.Gone();
            m_ready = false;
        };
        if (const int fd = m_signals.ReadEnd(); fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this, fd] {
                char bytes[16];
                while (::read(fd, bytes, sizeof bytes) > 0) {
                }
                m_stopped = true;
                m_command.Session().Recheck();
            });
        }
    }

    int Run() {
        HeadlessSession& session = m_command.Session();
        m_command.Controller().StartupScan();
        for (;;) {
            session.RunUntil([this] { return m_stopped || m_ready; }, kWaitChunkMs, false);
            if (m_stopped) return 0;
            if (!m_ready) continue;
            m_ready = false;
            const bool completed = DownloadOne();
            if (m_stopped) return 0;
            if (m_o.once) return completed ? 0 : 1;
        }
    }

  private:
    // The logger the session has just connected, if it is on the line the options ask for and
    // was not downloaded since it arrived.
    void OnReady() {
        const LoggerPresence& presence = m_command.Link().Presence();
        const bool serial = !presence.m_usbPresent;
        const CLoggerLink& link = m_command.Link();
        const LoggerPlace place{serial, serial ? link.ComPortNumber() : int(link.UsbIndex())};
        if (m_o.usb && serial) return;
        if (m_o.port && (!serial || place.number != m_o.port)) return;
        if (m_auto.Ready(place)) {
            m_command.UseLine(serial);
            m_ready = true;
        }
    }

    // Downloads the connected logger, saves what arrived and prints its line. True when the
    // download completed.
    bool DownloadOne() {
        HeadlessSession& session = m_command.Session();
        const CRecording& r = m_command.Recording();
        const QString complete = LoadText(28);
        session.SetStatusText(QString());
        const LoggerCommand::DownloadRun run = m_command.RunDownload([this] { return m_stopped; });
        if (m_stopped) return false;
        QString status = session.Status();
        if (run == LoggerCommand::DownloadRun::kStalled || status.isEmpty()) status = LoadText(141);
        const bool completed =
            status == complete && session.Ended() != HeadlessSession::kEndedPartial;
        QString file = QStringLiteral("-");
        if (session.Ended() != HeadlessSession::kNotEnded)
            file = Save(session.Ended() == HeadlessSession::kEndedPartial);
        if (completed && m_o.restart) status += Restart();
        const int readings =
            session.Ended() != HeadlessSession::kNotEnded || completed ? r.m_count : r.m_shownCount;
        const QString line =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QLatin1Char('\t') + r.m_id.trimmed() + QLatin1Char('\t') + QString::number(readings) +
            QLatin1Char('\t') + file + QLatin1Char('\t') + status + QLatin1Char('\n');
        MvlogWrite(m_out, line);
        return completed;
    }

    // Writes the recording into the folder under its own name; "-" when that failed (said on
    // standard error).
    QString Save(bool partial) {
        const KeptFile kept = SaveRecordingUnique(m_command.Recording(), m_dir, partial);
        if (!kept.saved) {
            m_command.Fail(m_dir + QStringLiteral(": ") + kept.status.Describe());
            return QStringLiteral("-");
        }
        const QString name = QFileInfo(kept.path).fileName();
        return m_o.dir.isEmpty() ? name : QDir(m_o.dir).filePath(name);
    }

    // What the line adds about starting the logger again.
    QString Restart() {
        const CRecording& r = m_command.Recording();
        const LoggerKindInfo& kind = KindInfo(r.m_kind);
        if (!(m_command.Serial() ? kind.configurableSerial : kind.configurableUsb))
            return LoadOwnText(OwnText::kWatchNotRestartable);
        return LoadOwnText(RestartLogger(m_command) ? OwnText::kWatchRestarted
                                                    : OwnText::kWatchNotRestarted);
    }

    const MvlogOptions& m_o;
    std::FILE* const m_out;
    StopSignals m_signals;
    LoggerCommand m_command;
    const QString m_dir;
    AutoDownload m_auto;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_ready = false;
    bool m_stopped = false;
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
