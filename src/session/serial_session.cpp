/*
 * Drives one logger on a serial bridge port through the shared session state m_s. This covers
 * opening the port with retries, the summary and description exchange, the streamed download,
 * per-command time-outs, and the idle status poll. Calls arrive through the On* methods and
 * through OnTimer, which dispatches the scheduler's timer ids. Because scheduler timers repeat,
 * one-shot uses kill their timer first. link.DownloadMode() == 2 marks a streaming download: while
 * it holds, command time-outs leave recovery to DownloadWatchdog. m_s.busy keeps the idle poll and
 * the summary-ready event away while a download runs.
 */
#include "session/serial_session.h"

#include <algorithm>
#include <utility>

#include "link/decoding.h"
#include "link/records.h"
#include "link/wire.h"
#include "platform/log.h"
#include "platform/sim_dir.h"
#include "recording/page_texts.h"
#include "session/access_problem.h"
#include "texts/texts.h"

namespace {

// What a command that stays unanswered comes to: it is sent again, with the arguments it went
// out with, while retries are left; then it is given up with this text on the status line.
struct TimeoutRule {
    SerialCommand command;
    int giveUpText;
};
// A command not listed here, kData for one, has no rule. When it times out, it is only cleared,
// never resent.
constexpr TimeoutRule kTimeoutRules[] = {
    {SerialCommand::kSummary, 27},          {SerialCommand::kDescriptionRead, 27},
    {SerialCommand::kConfiguration, 27},    {SerialCommand::kStop, 27},
    {SerialCommand::kDescriptionWrite, 27}, {SerialCommand::kSetClock, 132},
};

// Maps a serial command to the kind reported in command-ended events. Every unlisted command,
// kSummary included, reports as kSummary.
LoggerCommandKind KindOfCommand(SerialCommand command) {
    switch (command) {
        case SerialCommand::kDescriptionRead:
            return LoggerCommandKind::kDescriptionRead;
        case SerialCommand::kConfiguration:
            return LoggerCommandKind::kConfiguration;
        case SerialCommand::kStop:
            return LoggerCommandKind::kStop;
        case SerialCommand::kDescriptionWrite:
            return LoggerCommandKind::kDescriptionWrite;
        case SerialCommand::kSetClock:
            return LoggerCommandKind::kSetClock;
        default:
            return LoggerCommandKind::kSummary;
    }
}

// A null result means the command has no time-out rule.
const TimeoutRule* RuleFor(SerialCommand command) {
    for (const TimeoutRule& rule : kTimeoutRules)
        if (rule.command == command) return &rule;
    return nullptr;
}

// Gaps between the four re-requests of a stalled stream.
constexpr int kReRequestGaps[] = {200, 300, 400};

}  // namespace

// Both an arrival and a departure first withdraw configuration and calibration; OnSummary brings
// them back. Port 0 changes nothing further. A departure cancels any pending open retry and zeroes
// m_openRetryPort, so a late retry tick opens nothing.
void CSerialSession::OnPortChanged(long port) {
    CLoggerLink& link = m_s.link;
    m_s.AllowConfiguration(false);
    m_s.window.EnableControl(kCtlCalibrate, false);
    if (port > 0) {
        m_s.window.SetStatusText(LoadText(142));
        // Each arrival restores the full retry budget before the first attempt.
        m_openRetriesLeft = kOpenRetries;
        OpenPort(int(port));
    } else if (port < 0) {
        m_s.scheduler.KillTimer(kTimerSerialOpenRetry);
        m_openRetriesLeft = 0;
        m_openRetryPort = 0;
        link.SetComPortNumber(0);
        link.MarkClosed();
        LoggerGone();
    }
}

void CSerialSession::OpenPort(int port) {
    CRecording& r = m_s.recording;
    CLoggerLink& link = m_s.link;
    // Any port opened earlier is closed, and the data state is reset, before the new attempt.
    link.ClosePort();
    r.m_dataState = 0;
    const Status opened = link.OpenPort(port);
    // Success requires both a good status and a port that reports itself open.
    if (opened && link.PortOpen()) {
        m_openRetriesLeft = 0;
        link.ClearReceived();
        r.m_dataState = 0;
        link.SetComPortNumber(port);
        // The previous logger's kind, description flag and limits are cleared, so the summary
        // answer fills them anew.
        r.m_kind = 0;
        r.m_descriptionRead = false;
        r.m_loggerLimits.reset();
        link.SendSummaryRequest(0);
        link.SetDownloadMode(0);
        return;
    }
    qCDebug(lcSession) << "COM" << port << "not opened:" << opened.Describe();
    // Empty unless the port is there and permission is lacking or another program holds it.
    const QString problem = SerialAccessProblem(port, opened);
    m_s.window.SetStatusText(problem);
    link.MarkClosed();
    // Just after an arrival udev may still be setting the port's permissions, or another
    // program (ModemManager, a second window) may hold it for a moment: tried again a while.
    if (m_openRetriesLeft > 0 && opened.code() != StatusCode::kNoDevice) {
        // The budget is still full only on the first failure after an arrival, so an access
        // problem is reported once while the retries run.
        if (m_openRetriesLeft == kOpenRetries && !problem.isEmpty())
            m_s.EmitAccessProblem(SerialDevicePath(port), problem);
        --m_openRetriesLeft;
        m_openRetryPort = port;
        m_s.scheduler.SetTimer(kTimerSerialOpenRetry, kOpenRetryMs);
        return;
    }
    // This point is reached when retries are exhausted, the device is missing, or no retry was
    // armed. The connect is then reported as failed.
    m_openRetriesLeft = 0;
    if (!problem.isEmpty()) m_s.EmitAccessProblem(SerialDevicePath(port), problem);
    m_s.EmitCommandEnded(LoggerCommandKind::kConnect, CommandOutcome::kFailed, opened);
}

void CSerialSession::OnDownload() {
    // The second until the summary request stands for a wait in which nothing else ran: busy
    // from here on, so that neither the idle poll nor another Download gets in between.
    m_s.busy = true;
    m_s.DisableButtonsForDownload();
    m_s.link.SendDescriptionRead();
    // ContinueDownload runs from kTimerSerialDownloadStart one second later, after the description
    // read has gone out.
    m_s.scheduler.SetTimer(kTimerSerialDownloadStart, 1000);
}

void CSerialSession::ContinueDownload() {
    CRecording& r = m_s.recording;
    CLoggerLink& link = m_s.link;
    m_s.window.RefreshSummary();
    // Mode 2 is what CommandTimeout, OnCommandDone, IdlePoll and DownloadWatchdog check to
    // recognise the streaming phase.
    link.SetDownloadMode(2);
    link.SendSummaryRequest(KindInfo(r.m_kind).downloadStops ? 1 : 0);
    // The counters restart, so the watchdog measures progress from zero.
    r.m_shownCount = 0;
    r.m_rxCounter = 0;
    r.m_receivedCount = 0;
    m_s.scheduler.SetTimer(kTimerSerialDownload, 1000);
    link.SetDownloadRetries(5);
    // The watchdog starts with five one-second ticks before its first stall check.
    m_watchdog = 5;
    m_s.window.SetStatusText(LoadText(26));
}

// Calibration is offered only for kinds that are not configurable over serial, have a calibration
// button, and are not stopped. Download is enabled only outside a download.
void CSerialSession::OnSummary() {
    CRecording& r = m_s.recording;
    const LoggerKindInfo& kind = KindInfo(r.m_kind);
    m_s.AllowConfiguration(kind.configurableSerial);
    if (!kind.configurableSerial && kind.calibrationButton && !r.m_stopped)
        m_s.window.EnableControl(kCtlCalibrate, true);
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    if (!m_s.busy) m_s.window.EnableControl(kCtlDownload, true);
    m_s.window.RepaintBattery();
    m_s.window.RefreshPages();
}

void CSerialSession::OnCommandSent(long long a, long long b) {
    // When a equals 0, a command went out and b gives its retries, clamped to 4 at most. Negative
    // values become 1 and 0 stays 0, so such a command is given up at its first time-out. When a
    // equals 1, b is the delay of the next idle poll in milliseconds. Other values of a are
    // ignored.
    if (a == 0) {
        if (m_resendInProgress) {
            // A command sent again by the time-out keeps the retries it has left.
            m_resendInProgress = false;
        } else {
            m_retriesLeft = b > 4 ? 4 : b < 0 ? 1 : int(b);
        }
        // Every command sent restarts the 5 s timer, which repeats until a reply or a give-up
        // kills it.
        m_s.scheduler.SetTimer(kTimerSerialCommand, 5000);
    } else if (a == 1) {
        m_s.scheduler.SetTimer(kTimerSerialIdlePoll, int(b));
    }
}

void CSerialSession::OnTimer(int id) {
    switch (id) {
        case kTimerSerialCommand:
            CommandTimeout();
            break;
        case kTimerSerialDownload:
            DownloadWatchdog();
            break;
        case kTimerSerialIdlePoll:
            IdlePoll();
            break;
        case kTimerSerialDownloadStart:
            // Killed first because scheduler timers repeat, which makes this a one-shot.
            m_s.scheduler.KillTimer(kTimerSerialDownloadStart);
            ContinueDownload();
            break;
        case kTimerReRequest:
            ReRequestStep();
            break;
        case kTimerSerialOpenRetry:
            m_s.scheduler.KillTimer(kTimerSerialOpenRetry);
            // The port is taken out before OpenPort runs, so a later tick opens nothing unless
            // OpenPort arms a new retry.
            if (const int port = std::exchange(m_openRetryPort, 0); port > 0) OpenPort(port);
            break;
        default:
            break;
    }
}

// Each tick uses up one retry, even during a download. Outside a download, an answer that arrived
// is finished here. An unanswered command is resent while retries remain. Starting from 3, the
// first two ticks resend and the third gives up and kills the timer.
void CSerialSession::CommandTimeout() {
    CLoggerLink& link = m_s.link;
    --m_retriesLeft;
    if (link.DownloadMode() != 2) {
        const PendingCommand pending = link.Pending();
        const TimeoutRule* rule = RuleFor(pending.command);
        if (rule && pending.answered) {
            OnCommandDone();
        } else if (rule) {
            if (m_retriesLeft > 0) {
                qCDebug(lcSession) << "serial command" << int(pending.command)
                                   << "unanswered; sent again," << m_retriesLeft << "tries left";
                m_resendInProgress = true;
                link.ResendPending();
            } else {
                qCDebug(lcSession) << "serial command" << int(pending.command) << "given up";
                link.ClearPending();
                m_s.window.SetStatusText(LoadText(unsigned(rule->giveUpText)));
                m_s.window.SetProgress(0);
                m_s.EmitCommandEnded(KindOfCommand(pending.command), CommandOutcome::kGivenUp,
                                     Status(StatusCode::kTimeout));
            }
        } else {
            // A pending command without a rule is dropped silently.
            link.ClearPending();
        }
    }
    if (m_retriesLeft <= 0) {
        // While the readings stream in, the download's watchdog owns recovery: throwing the
        // received bytes away here would cut a frame in two and force a resume.
        if (link.DownloadMode() != 2) link.ClearReceived();
        m_s.scheduler.KillTimer(kTimerSerialCommand);
    }
}

// Only an answered command that has a rule is finished here. Otherwise the method only kills the
// timer once the retries are used up.
void CSerialSession::OnCommandDone() {
    CRecording& r = m_s.recording;
    CLoggerLink& link = m_s.link;
    if (link.DownloadMode() != 2) {
        const PendingCommand pending = link.Pending();
        if (pending.answered && RuleFor(pending.command)) {
            link.ClearPending();
            // Zeroing the retries makes the check at the end kill the command timer.
            m_retriesLeft = 0;
            QString status;
            bool ready = false;
            switch (pending.command) {
                case SerialCommand::kSetClock:
                    status = LoadText(131);
                    break;
                case SerialCommand::kSummary:
                    status = LoadText(3);
                    r.m_shownCount = 0;
                    r.m_rxCounter = 0;
                    // Marks the logger present, which DownloadWatchdog and IdlePoll require.
                    link.Presence().m_serialPresent = 1;
                    // For kinds that keep a description, the description read follows, and
                    // summary-ready waits for its answer.
                    if (KindInfo(r.m_kind).keepsDescription) {
                        link.SendDescriptionRead();
                    } else {
                        m_s.scheduler.SetTimer(kTimerSerialIdlePoll, 500);
                        ready = !m_s.busy;
                    }
                    break;
                case SerialCommand::kDescriptionRead:
                    m_s.window.RefreshSummary();
                    m_s.scheduler.SetTimer(kTimerSerialIdlePoll, 500);
                    // A download reads the description too, on its way; that is no arrival.
                    ready = !m_s.busy;
                    break;
                case SerialCommand::kDescriptionWrite:
                case SerialCommand::kStop:
                    m_s.scheduler.SetTimer(kTimerSerialIdlePoll, 500);
                    break;
                case SerialCommand::kConfiguration:
                    // A description queued for writing is sent only after the configuration has
                    // been answered.
                    if (!link.DescriptionToWrite().isEmpty()) {
                        const std::vector<std::uint8_t> record =
                            BuildDescriptionRecord(link.DescriptionToWrite());
                        link.SendDescriptionWrite(record.data(), kDescriptionRecordLength);
                    }
                    break;
                default:
                    break;
            }
            if (!status.isEmpty()) {
                m_s.window.SetStatusText(status);
                m_s.window.SetProgress(0);
            }
            m_s.EmitCommandEnded(KindOfCommand(pending.command), CommandOutcome::kDone);
            if (ready) m_s.Emit(SessionEventType::kSummaryReady);
        }
    }
    if (m_retriesLeft <= 0) m_s.scheduler.KillTimer(kTimerSerialCommand);
}

void CSerialSession::StopDownload(bool loggerGone) {
    // All three download timers stop first, so no tick runs after the download has ended.
    m_s.scheduler.KillTimer(kTimerSerialDownload);
    m_s.scheduler.KillTimer(kTimerSerialCommand);
    m_s.scheduler.KillTimer(kTimerReRequest);
    m_s.busy = false;
    m_s.link.ClearPending();
    m_s.link.SetDownloadMode(0);
    m_s.window.EnableControl(kCtlCalibrate, false);
    if (loggerGone) {
        // The logger went: what arrived stays.
        m_s.KeepPartialDownload();
        return;
    }
    m_s.window.SetStatusText(LoadText(141));
    m_s.scheduler.Post(WM_LOGGER_PROGRESS, 0, 0);
    // Start Setting was kept off during the download; it comes back with the others.
    m_s.RestoreButtonsAfterDownload();
    // The failure reports how many readings were shown, out of the total, with a time-out status.
    m_s.EmitDownloadEnded(DownloadOutcome::kFailed, m_s.recording.m_shownCount,
                          m_s.recording.m_count, Status(StatusCode::kTimeout));
}

void CSerialSession::DownloadWatchdog() {
    CRecording& r = m_s.recording;
    CLoggerLink& link = m_s.link;
    // Runs every second. A logger that is no longer present ends the download and keeps its
    // readings. A mode that is no longer 2 ends it as failed. In both cases the received bytes are
    // discarded.
    if (!link.Presence().m_serialPresent || link.DownloadMode() != 2) {
        StopDownload(!link.Presence().m_serialPresent);
        link.ClearReceived();
        return;
    }
    m_s.scheduler.Post(WM_LOGGER_PROGRESS, 0, -1);
    --m_watchdog;
    if (r.m_shownCount >= r.m_count) {
        qCDebug(lcSession) << "serial download of" << r.m_count << "readings complete";
        m_s.scheduler.KillTimer(kTimerSerialCommand);
        m_s.scheduler.KillTimer(kTimerSerialDownload);
        // The shown count is capped at the total, in case the stream overshot it.
        r.m_shownCount = r.m_count;
        r.Evaluate();
        r.m_rxCounter = 0;
        r.ComputeTimes();
        m_s.window.RepaintBattery();
        m_s.window.RefreshPages();
        m_s.busy = false;
        link.ClearPending();
        link.SetDownloadMode(0);
        m_s.RestoreButtonsAfterDownload();
        m_s.scheduler.Post(WM_LOGGER_PROGRESS, 0, 0);
        m_s.window.SetStatusText(LoadText(28));
        // The idle poll resumes 1.5 s after completion.
        m_s.scheduler.SetTimer(kTimerSerialIdlePoll, 1500);
        m_s.EmitDownloadEnded(DownloadOutcome::kComplete, r.m_count, r.m_count);
    } else if (r.m_rxCounter > 17000) {
        // Four requests to go on, 200, 300 and 400 ms apart.
        m_reRequestsLeft = 4;
        ReRequestStep();
        // With m_watchdog at 1, this tick skips the stall check, and the next tick reaches 0. The
        // re-requests thus get one second before recovery starts.
        m_watchdog = 1;
        r.m_rxCounter = 0;
    }
    if (m_watchdog < 1) {
        // Each recovery attempt gets six more ticks before the next one. When the link's download
        // retries run out (a negative count), the download stops as failed.
        m_watchdog = 6;
        const int retries = link.UseDownloadRetry();
        if (retries >= 0 && retries < 4) {
            qCDebug(lcSession) << "serial stream stalled at reading" << r.m_shownCount << ";"
                               << retries << "retries left";
            link.ClearReceived();
            const PendingCommand pending = link.Pending();
            // A summary that is still unanswered is requested again instead of data.
            if (pending == PendingCommand{SerialCommand::kSummary, false}) {
                link.SendSummaryRequest(0);
            } else if (pending.command == SerialCommand::kData && r.m_shownCount < r.m_count) {
                // Resume a little before the last good position.
                const int position = r.m_shownCount * BytesPerReading(r.m_kind);
                // Assuming, for example, 16 bytes per reading and 100 readings shown, the position
                // is 1600 and the stream resumes at 1536. Positions of 64 or less resume at 0.
                link.SendDataRequest(unsigned(position > 64 ? position - 64 : 0),
                                     wire::kDataStream);
            }
        } else if (retries < 0) {
            StopDownload(false);
            m_s.scheduler.SetTimer(kTimerSerialIdlePoll, 1500);
        }
    }
}

void CSerialSession::ReRequestStep() {
    // Killed first because the timer repeats; each step re-arms it only when another request
    // remains.
    m_s.scheduler.KillTimer(kTimerReRequest);
    if (m_reRequestsLeft <= 0) return;
    m_s.link.SendDataRequest(0, wire::kDataKeepUp);
    --m_reRequestsLeft;
    // Starting from 4, the requests go out, leaving 3, 2 and 1. The gaps are then taken at index
    // 0, 1 and 2, which gives 200, 300 and 400 ms. The last request arms no timer.
    if (m_reRequestsLeft > 0)
        m_s.scheduler.SetTimer(kTimerReRequest, kReRequestGaps[3 - m_reRequestsLeft]);
}

void CSerialSession::IdlePoll() {
    CLoggerLink& link = m_s.link;
    m_s.scheduler.KillTimer(kTimerSerialIdlePoll);
    // The poll is sent only when the logger is present, not streaming, has no pending command, and
    // the session is not busy. If any condition fails, polling stays off until something sets the
    // timer again.
    if (link.Presence().m_serialPresent && link.DownloadMode() != 2 && link.PendingCode() == 0 &&
        !m_s.busy) {
        m_s.scheduler.SetTimer(kTimerSerialIdlePoll, 4500);
        link.SendStatusPoll();
    }
}

void CSerialSession::OnCalibrateTime() {
    // Ignored while any command is pending; the request is not queued.
    if (m_s.link.PendingCode() == 0) m_s.link.SendSetClock();
}

void CSerialSession::OnPortLost() {
    m_s.window.SetStatusText(LoadText(4));
    LoggerGone();
}

void CSerialSession::LoggerGone() {
    m_s.window.EnableControl(kCtlCalibrate, false);
    // During a download the buttons stay as they are, and the watchdog restores them when the
    // download ends.
    if (m_s.busy) {
        // The download's watchdog ends it at its next tick, once the bytes the reader still
        // gathers have arrived: they are readings too.
        m_s.window.RepaintBattery();
    } else {
        m_s.EnableAfterDownload();
        m_s.window.RepaintBattery();
    }
    // The departure is announced in both branches.
    m_s.AnnounceLeft();
}

void CSerialSession::OnClockRead() {
    CRecording& r = m_s.recording;
    // A clock of 0 hides both the clock and the state control. Month and day are printed unpadded,
    // and the time fields are printed with two digits.
    if (r.m_loggerClock != 0) {
        LocalFields f;
        BreakDownLocalTime(r.m_loggerClock, f);
        const QString text = QString::asprintf("%d-%d-%d %.2d:%.2d:%.2d", f.year, f.month, f.day,
                                               f.hour, f.minute, f.second) +
                             QString(20, QLatin1Char(' '));
        m_s.window.SetControlText(kCtlLoggerClock, text);
        m_s.window.ShowControl(kCtlLoggerClock, true);
        // The state control is shown and filled only while the kPresentLoggerClock bit is set. The
        // bit is cleared here, so this happens once until it is set again.
        if (r.m_present & kPresentLoggerClock) {
            r.m_present &= ~kPresentLoggerClock;
            m_s.window.ShowControl(kCtlLoggerState, true);
            m_s.window.SetControlText(kCtlLoggerState, RunStateText(r.m_runState));
        }
    } else {
        m_s.window.ShowControl(kCtlLoggerClock, false);
        m_s.window.ShowControl(kCtlLoggerState, false);
    }
    if (KindInfo(r.m_kind).batteryGauge) m_s.window.RepaintBattery();
    m_s.Emit(SessionEventType::kClockRead);
}
