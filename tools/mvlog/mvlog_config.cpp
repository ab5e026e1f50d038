// mvlog start, stop and clock: the configuration dialog's Start and Stop and the window's
// Calibration Time, driven headless.
#include <functional>

#include "archive/audit_trail.h"
#include "config/config_logic.h"
#include "link/records.h"
#include "mvlog_audit.h"
#include "mvlog_config_view.h"
#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "recording/logger_kind.h"
#include "texts/texts.h"

namespace {

// Over the serial line a start is up to three commands (configuration, description, the poll
// of the state), each of which the session sends again for up to 20 s before it gives up.
constexpr int kSerialStartMs = 3 * kMvlogAnswerMs;

QString LineName(bool serial) {
    return serial ? QStringLiteral("the serial line") : QStringLiteral("USB");
}

// Why the options ask what the connected logger's kind cannot do; empty when it can.
QString ConfigRefusal(const MvlogOptions& o, const CRecording& r, bool serial) {
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    if (!(serial ? kind.configurableSerial : kind.configurableUsb))
        return QStringLiteral("a kind-%1 logger cannot be configured over %2")
            .arg(r.m_kind)
            .arg(LineName(serial));
    if (o.humi && !kind.humidity)
        return QStringLiteral("a kind-%1 logger has no humidity limits").arg(r.m_kind);
    if (o.description && !kind.keepsDescription)
        return QStringLiteral("a kind-%1 logger keeps no description").arg(r.m_kind);
    return QString();
}

// The configuration dialog of one command, open on the connected logger as the window opens
// it: the idle poll goes on and the serial clock-and-state answers reach the logic.
class ConfigDialogRun {
  public:
    explicit ConfigDialogRun(LoggerCommand& c)
        : m_c(c), m_view(c.Err()), m_logic(c.Recording(), c.Link(), m_view) {
        m_logic.m_now = MvlogNow;
        m_logic.m_audit = [this](const AuditRecord& record) {
            if (!RecordAction(record, m_c.Err())) m_notRecorded = true;
        };
        m_view.m_now = MvlogNow;
        m_view.m_onTimer = [this] {
            m_logic.OnTimer();
            m_c.Session().Recheck();
        };
        m_c.Session().m_onEvent = [this](const SessionEvent& event) {
            if (event.type != SessionEventType::kClockRead) return;
            m_logic.OnClockRead();
            // Only a state read after the command's answers is the new one.
            if (m_answered && m_answered()) m_stateRead = true;
        };
        m_c.Controller().OnStartSetting();
        m_logic.Init();
    }
    ~ConfigDialogRun() { m_c.Session().m_onEvent = nullptr; }
    ConfigDialogRun(const ConfigDialogRun&) = delete;
    ConfigDialogRun& operator=(const ConfigDialogRun&) = delete;

    int Start(const MvlogOptions& o, std::FILE* out) {
        // What a user would choose in the dialog, after it has shown the logger's own values:
        // a pair of limits not given stays as the logger holds it, and one given equal (0:0)
        // is the user's Yes to turning that alarm off.
        if (o.start) m_view.m_start = MakeLocalTime(*o.start);
        m_view.SetIntervalMinutes(o.intervalMinutes);
        if (o.temp) {
            m_view.SetText(kCfgTempLower, o.temp->lower);
            m_view.SetText(kCfgTempUpper, o.temp->upper);
        }
        if (o.humi) {
            m_view.SetText(kCfgHumiLower, o.humi->lower);
            m_view.SetText(kCfgHumiUpper, o.humi->upper);
        }
        if (o.description) {
            m_view.SetText(kCfgDescription, *o.description);
            // The dialog's edit stays disabled then, and the logic writes none.
            if (!m_c.Recording().m_descriptionRead)
                m_c.Fail(
                    QStringLiteral("the logger's description was not read; it stays as it is"));
        }

        m_c.Session().ForgetEvents();
        const bool taken = m_logic.OnStart();
        if (!m_view.Told().isEmpty()) return 1;  // the dialog's message said why
        if (!taken) {
            m_c.Fail(QStringLiteral("the logger did not take the configuration"));
            return 1;
        }
        if (m_c.Serial()) {
            const bool description = !m_c.Link().DescriptionToWrite().isEmpty();
            if (!AwaitSerial(LoggerCommandKind::kConfiguration, description, kSerialStartMs))
                return 1;
        }
        return PrintRunState(out) || m_notRecorded ? 1 : 0;
    }

    // The logger's own settings as Init showed them, its limits among them, and the start now.
    bool Restart() {
        m_c.Session().ForgetEvents();
        if (!m_logic.OnStart() || !m_view.Told().isEmpty()) return false;
        if (!m_c.Serial()) return true;
        const bool description = !m_c.Link().DescriptionToWrite().isEmpty();
        return AwaitSerial(LoggerCommandKind::kConfiguration, description, kSerialStartMs);
    }

    int Stop(std::FILE* out) {
        m_c.Session().ForgetEvents();
        if (!m_logic.OnStop()) {
            m_c.Fail(QStringLiteral("the logger did not stop"));
            return 1;
        }
        if (m_c.Serial() && !AwaitSerial(LoggerCommandKind::kStop, false, 2 * kMvlogAnswerMs))
            return 1;
        return PrintRunState(out) || m_notRecorded ? 1 : 0;
    }

  private:
    // Runs the session until the logger has answered the command (and the description write
    // the serial session sends after a configuration) and its state has been read after that.
    bool AwaitSerial(LoggerCommandKind command, bool description, int ms) {
        HeadlessSession& session = m_c.Session();
        auto answered = [&](LoggerCommandKind which) {
            const auto end = session.LastCommand(which);
            return end && end->outcome == CommandOutcome::kDone;
        };
        m_answered = [&] {
            return answered(command) &&
                   (!description || answered(LoggerCommandKind::kDescriptionWrite));
        };
        auto gone = [&] { return m_view.Ended() || session.LoggerLeft() || session.GaveUp(); };
        session.RunUntil([&] { return m_stateRead || gone(); }, ms, false);
        const bool read = m_stateRead;
        const bool allAnswered = m_answered();
        m_answered = nullptr;
        if (read) return true;
        if (!answered(command))
            m_c.Fail(command == LoggerCommandKind::kStop
                         ? QStringLiteral("the logger did not acknowledge the stop")
                         : QStringLiteral("the logger did not acknowledge the configuration"));
        else if (!allAnswered)
            m_c.Fail(QStringLiteral("the logger did not acknowledge the description"));
        else
            m_c.Fail(QStringLiteral("the logger did not report its run state"));
        return false;
    }

    int PrintRunState(std::FILE* out) {
        const CRecording& r = m_c.Recording();
        MvlogWrite(out, RunStateLine(r.m_statusValid, r.m_runState));
        return std::ferror(out) ? 1 : 0;
    }

    LoggerCommand& m_c;
    HeadlessConfigView m_view;
    CConfigLogic m_logic;
    std::function<bool()> m_answered;
    bool m_stateRead = false;
    bool m_notRecorded = false;  // done, but not recorded in the audit trail (said)
};

// Connects and checks that the logger's kind takes a configuration over its line: 0 to go on,
// else the exit status.
int ConnectForConfig(LoggerCommand& c, const MvlogOptions& o) {
    if (const int failed = c.Connect(o)) return failed;
    if (const QString refusal = ConfigRefusal(o, c.Recording(), c.Serial()); !refusal.isEmpty()) {
        c.Fail(refusal);
        return 2;
    }
    return 0;
}

}  // namespace

int StartLogger(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    LoggerCommand command(err);
    if (const int status = ConnectForConfig(command, o)) return status;
    ConfigDialogRun dialog(command);
    return dialog.Start(o, out);
}

int StopLogger(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    LoggerCommand command(err);
    if (const int status = ConnectForConfig(command, o)) return status;
    ConfigDialogRun dialog(command);
    return dialog.Stop(out);
}

bool RestartLogger(LoggerCommand& c) {
    ConfigDialogRun dialog(c);
    return dialog.Restart();
}

int CalibrateLoggerClock(const MvlogOptions& o, std::FILE* err) {
    LoggerCommand command(err);
    if (const int failed = command.Connect(o)) return failed;
    HeadlessSession& session = command.Session();
    const QString id = command.Recording().m_id;
    if (!command.Serial() && ClockModelCode(id) == 30) {
        command.Fail(QStringLiteral("the logger %1 takes no clock record over USB: its identity "
                                    "names no model")
                         .arg(MvlogEscaped(id.trimmed())));
        return 1;
    }
    session.ForgetEvents();
    command.Controller().OnCalibrateTime();
    session.RunUntil(
        [&] {
            return session.LastCommand(LoggerCommandKind::kSetClock).has_value() ||
                   session.LoggerLeft();
        },
        kMvlogAnswerMs, false);
    const auto end = session.LastCommand(LoggerCommandKind::kSetClock);
    if (end && end->outcome == CommandOutcome::kDone)
        return RecordAction({AuditAction::kClock, id, ClockAuditDetails(), QString()},
                            command.Err())
                   ? 0
                   : 1;
    // A refusal or a command given up said so on the status line.
    if (!end) command.Fail(QStringLiteral("the logger did not acknowledge the clock"));
    return 1;
}
