#include "mvlog_logger.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "link/logger_link.h"
#include "link/messages.h"
#include "mvlog_options.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "recording/page_texts.h"
#include "recording/recording.h"
#include "session/access_problem.h"
#include "session/file_commands.h"
#include "session/logger_wiring.h"
#include "texts/texts.h"

namespace {

// The serial session gives up on an unanswered command after 20 s; a little more than that.
constexpr int kConnectMs = 30000;
// A download that shows neither a new reading nor a new status text for this long has hung.
constexpr int kStallMs = 60000;
constexpr int kBarWidth = 40;

void Write(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), f);
    std::fflush(f);
}

// The window of the session logic, with no window: status texts become lines on standard
// error and the progress bar is drawn there when it is a terminal. It watches the scheduler's
// deliveries to know when what it waits for has happened.
class HeadlessSession final : public SessionWindow {
  public:
    HeadlessSession(const CRecording& recording, std::FILE* err)
        : m_recording(recording), m_err(err), m_terminal(::isatty(::fileno(err)) == 1) {}
    ~HeadlessSession() override { EndProgressLine(); }

    void Watch(CQtScheduler& scheduler) {
        scheduler.m_afterTimer = [this] { Check(); };
        scheduler.m_afterMessage = [this](int message) {
            m_handled.insert(message);
            Check();
        };
    }

    // Runs the event loop until done() holds, or until ms have passed (with activityRestarts,
    // ms without a new reading or status text). Returns done().
    bool RunUntil(const std::function<bool()>& done, int ms, bool activityRestarts) {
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

    QString Status() const { return m_status; }
    bool Handled(int message) const { return m_handled.contains(message); }
    QString ControlText(int id) const { return m_texts.value(id); }
    bool Shown(int id) const { return m_shown.value(id, false); }

    // SessionWindow
    void SetStatusText(const QString& text) override {
        m_status = text;
        Activity();
        if (text.isEmpty() || text == m_printed) return;
        EndProgressLine();
        Write(m_err, text + QLatin1Char('\n'));
        m_printed = text;
    }
    void SetProgress(int position) override {
        if (m_recording.m_shownCount != m_lastShown) {
            m_lastShown = m_recording.m_shownCount;
            Activity();
        }
        if (m_terminal && position > 0) DrawBar();  // a reset leaves the last bar standing
    }
    void EnableControl(int, bool) override {}
    void ShowControl(int id, bool shown) override { m_shown[id] = shown; }
    void SetControlText(int id, const QString& text) override { m_texts[id] = text; }
    void RefreshPages() override {}
    void RefreshSummary() override {}
    void RepaintBattery() override {}
    void OpenConfigDialog() override {}

  private:
    void Check() {
        if (m_loop && (*m_done)()) m_loop->quit();
    }
    void Activity() {
        if (m_deadline) m_deadline->start(m_limitMs);
    }
    // The bar follows the readings received, which may be ahead of the last progress message.
    void DrawBar() {
        const int count = m_recording.m_count;
        const int shown = m_recording.m_shownCount;
        const int percent = count > 0 ? std::clamp(int(100LL * shown / count), 0, 100) : 0;
        const int filled = percent * kBarWidth / 100;
        const QString line = QStringLiteral("\r[") + QString(filled, QLatin1Char('#')) +
                             QString(kBarWidth - filled, QLatin1Char('.')) + QLatin1Char(']') +
                             QString::asprintf(" %3d%%  %d/%d", percent, shown, count);
        if (line == m_progressLine) return;
        Write(m_err, line);
        m_progressLine = line;
    }
    void EndProgressLine() {
        if (m_progressLine.isEmpty()) return;
        DrawBar();
        Write(m_err, QStringLiteral("\n"));
        m_progressLine.clear();
    }

    const CRecording& m_recording;
    std::FILE* const m_err;
    const bool m_terminal;

    QString m_status;
    QString m_printed;
    QString m_progressLine;
    int m_lastShown = -1;
    QSet<int> m_handled;
    QHash<int, QString> m_texts;
    QHash<int, bool> m_shown;

    QEventLoop* m_loop = nullptr;
    const std::function<bool()>* m_done = nullptr;
    QTimer* m_deadline = nullptr;
    int m_limitMs = 0;
};

std::unique_ptr<QCoreApplication> ApplicationIfNone() {
    if (QCoreApplication::instance()) return nullptr;
    static int argc = 1;
    static char name[] = "mvlog";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// One conversation with a logger: the session logic of the main window driven headless.
class LoggerCommand {
  public:
    explicit LoggerCommand(std::FILE* err)
        : m_app(ApplicationIfNone()),
          m_recording(std::make_unique<CRecording>()),
          m_err(err),
          m_session(*m_recording, err),
          m_wiring(*m_recording, m_session),
          m_link(m_wiring.Link()),
          m_controller(m_wiring.Controller()) {
        m_session.Watch(m_wiring.Scheduler());
    }

    // Finds the logger the options name and waits until it is connected: over USB when its
    // summary has been read, over the serial line when it has answered the summary request
    // and the description read that follows. False, with the reason on err, otherwise.
    bool Connect(const MvlogOptions& o) {
        LoggerPresence& presence = m_link.Presence();
        presence.Clear();
        CQtScheduler& scheduler = m_wiring.Scheduler();
        if (o.port) {
            m_serial = true;
            scheduler.Post(WM_LOGGER_SERIAL_PORT, 0, o.port);
        } else if (o.usb) {
            if (!AnyUsbLogger()) {
                const QString denied = UsbAccessProblem(Ch375());
                return Fail(denied.isEmpty() ? QStringLiteral("no logger on USB")
                                             : denied.trimmed());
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

    int Download(const MvlogOptions& o) {
        m_controller.OnDownload();
        if (!m_serial && !m_controller.Busy()) {
            if (m_session.Status() != LoadText(27))
                Fail(QStringLiteral("the logger does not answer"));
            return 1;
        }
        const QString complete = LoadText(28);
        const QString ends[] = {complete, LoadText(141), LoadText(27)};
        // The session is no longer busy once the download completed, failed or its logger went
        // (the status line then says how far it came); a serial logger that never answers its
        // first requests shows a failure text while the session still waits.
        const bool ended = m_session.RunUntil(
            [&] {
                return !m_controller.Busy() ||
                       std::ranges::find(ends, m_session.Status()) != std::end(ends);
            },
            kStallMs, true);
        if (!ended) {
            Fail(QStringLiteral("the download stopped making progress"));
            return 1;
        }
        if (m_session.Status() != complete) return 1;  // the status text said why

        CRecording& r = *m_recording;
        if (!HasReadingsToSave(r)) {
            Write(m_err, QStringLiteral("mvlog: the logger holds no readings; no file written\n"));
            return 0;
        }
        SaveName target;
        if (o.output.isEmpty()) {
            const QString id = DefaultName(r.m_id);
            target = RecordingSaveName(id, id);
        } else {
            target = RecordingSaveName(o.output, QFileInfo(o.output).fileName());
        }
        const ::Status saved = SaveRecordingFile(r, target.path);
        m_session.SetStatusText(SaveStatusText(saved.ok(), target.name));
        if (!saved) Fail(target.path + QStringLiteral(": ") + saved.Describe());
        return saved ? 0 : 1;
    }

    int Status(std::FILE* out) {
        const CRecording& r = *m_recording;
        const QString notReported = QStringLiteral("not reported");
        QString clock, runState = notReported, battery = notReported;
        if (m_serial) {
            // The idle poll asks for the clock (and, for kinds 3 and 4, state and battery).
            const bool read = m_session.RunUntil(
                [&] {
                    return m_session.Handled(WM_LOGGER_CLOCK) ||
                           !m_link.Presence().m_serialPresent || m_session.Status() == LoadText(27);
                },
                kConnectMs, false);
            if (!read || !m_session.Handled(WM_LOGGER_CLOCK)) {
                Fail(QStringLiteral("the logger did not report its clock"));
                return 1;
            }
            clock = m_session.Shown(kCtlLoggerClock)
                        ? m_session.ControlText(kCtlLoggerClock).trimmed()
                        : QStringLiteral("not set");
            if (r.m_statusValid) {
                runState = RunStateText(r.m_runState);
                battery = QString::number(r.m_batteryLevel);
            }
        } else {
            clock = QStringLiteral("not available over USB");
            if (KindInfo(r.m_kind).batteryGauge) {
                int state = -1, level = -1;
                if (m_link.ReadStatus(state, level)) {
                    runState = RunStateText(state);
                    battery = QString::number(level);
                }
            }
        }
        const QString text = QStringLiteral("identity\t") + r.m_id + QStringLiteral("\nkind\t") +
                             QString::number(r.m_kind) + QStringLiteral("\nclock\t") + clock +
                             QStringLiteral("\nrun state\t") + runState +
                             QStringLiteral("\nbattery\t") + battery + QLatin1Char('\n');
        Write(out, text);
        return std::ferror(out) ? 1 : 0;
    }

  private:
    bool Fail(const QString& reason) {
        Write(m_err, QStringLiteral("mvlog: ") + reason + QLatin1Char('\n'));
        return false;
    }

    bool AnyUsbLogger() {
        Ch375Driver& usb = Ch375();
        for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
            if (usb.OpenDevice(index) != kCh375InvalidHandle) {
                usb.CloseDevice(index);
                return true;
            }
        }
        return false;
    }

    bool ConnectUsb() {
        m_session.RunUntil([&] { return m_session.Handled(WM_LOGGER_USB_CHANGED); }, kConnectMs,
                           false);
        if (m_link.IsOpen() && m_recording->m_kind != kKindNone) return true;
        m_session.SetStatusText(LoadText(27));
        return false;
    }

    bool ConnectSerial(int port) {
        const QString malfunction = LoadText(27);
        const QString lost = LoadText(4);
        auto connected = [&] {
            return m_link.Presence().m_serialPresent && m_link.PendingCode() == 0;
        };
        auto portFailed = [&] {
            return m_session.Handled(WM_LOGGER_SERIAL_PORT) && !m_link.PortOpen();
        };
        auto gaveUp = [&] {
            return m_session.Status() == malfunction || m_session.Status() == lost;
        };
        m_session.RunUntil([&] { return connected() || portFailed() || gaveUp(); }, kConnectMs,
                           false);
        if (connected()) return true;
        if (portFailed()) {
            const QString denied = m_session.Status().trimmed();
            return Fail(denied.isEmpty() ? QStringLiteral("port COM%1 cannot be opened").arg(port)
                                         : denied);
        }
        if (!gaveUp()) Fail(QStringLiteral("the logger on COM%1 does not answer").arg(port));
        return false;
    }

    // The logger's identity as a file name.
    static QString DefaultName(QString id) {
        id.remove(QChar(0));
        id.replace(QLatin1Char('/'), QLatin1Char('_'));
        id = id.trimmed();
        return id.isEmpty() ? QStringLiteral("recording") : id;
    }

    std::unique_ptr<QCoreApplication> m_app;  // first: the others need its event loop
    std::unique_ptr<CRecording> m_recording;
    std::FILE* const m_err;
    HeadlessSession m_session;
    CLoggerWiring m_wiring;
    CLoggerLink& m_link;
    CSessionController& m_controller;
    bool m_serial = false;
};

}  // namespace

int DownloadFromLogger(const MvlogOptions& o, std::FILE* err) {
    LoggerCommand command(err);
    if (!command.Connect(o)) return 1;
    return command.Download(o);
}

int ShowLoggerStatus(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    LoggerCommand command(err);
    if (!command.Connect(o)) return 1;
    return command.Status(out);
}
