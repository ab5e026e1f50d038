// mvlog loggers: every attached logger, asked at the same time, one line each.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "recording/logger_kind.h"
#include "recording/page_texts.h"
#include "session/access_problem.h"
#include "session/logger_desk.h"

namespace {

// How long a logger may take to say who it is, its run state included.
constexpr int kAskMs = 30000;

struct Asked {
    AttachedLogger logger;
    std::unique_ptr<LoggerCommand> command;
};

bool Answered(Asked& a) {
    HeadlessSession& s = a.command->Session();
    const auto connect = s.LastCommand(LoggerCommandKind::kConnect);
    if ((connect && connect->outcome != CommandOutcome::kDone) || s.GaveUp() || s.LoggerLeft())
        return true;
    if (!s.SummaryReady()) return false;
    // Over the serial line the run state comes with the first idle poll's clock answer.
    return !a.logger.Serial() || s.ClockRead() ||
           !KindInfo(a.command->Recording().m_kind).batteryGauge;
}

// The run state as mvlog status prints it, or "-" where the logger reports none.
QString RunState(Asked& a) {
    LoggerCommand& c = *a.command;
    CRecording& r = c.Recording();
    if (!KindInfo(r.m_kind).batteryGauge) return QStringLiteral("-");
    if (!a.logger.Serial()) {
        int state = -1, battery = -1;
        if (!c.Link().ReadStatus(state, battery)) return QStringLiteral("-");
        return RunStateText(state);
    }
    return r.m_statusValid ? RunStateText(r.m_runState) : QStringLiteral("-");
}

}  // namespace

int ListLoggers(std::FILE* out) {
    const auto app = MvlogApplicationIfNone();
    // What the sessions say on their status lines is not for this list.
    std::FILE* quiet = std::fopen("/dev/null", "w");
    if (!quiet) quiet = stderr;
    CLoggerDesk desk(Ch375(), Ch341Pt());
    desk.Start();
    // An adapter without its serial port is no logger to list, but worth the fix.
    for (const QString& place : desk.PortlessBridges())
        MvlogWrite(stderr, QStringLiteral("mvlog: ") + BridgeWithoutPortProblem(place).trimmed() +
                               QLatin1Char('\n'));
    std::vector<Asked> asked;
    for (const AttachedLogger& logger : desk.Attached()) {
        asked.push_back({logger, std::make_unique<LoggerCommand>(quiet, &desk)});
        asked.back().command->Serve(logger);
    }
    auto allAnswered = [&] {
        for (Asked& a : asked)
            if (!Answered(a)) return false;
        return true;
    };
    MvlogRunUntil(allAnswered, kAskMs);
    QString text;
    for (Asked& a : asked) {
        const CRecording& r = a.command->Recording();
        const QString line = a.logger.Serial() ? QStringLiteral("serial") : QStringLiteral("usb");
        text += a.logger.place + QLatin1Char('\t') + line + QLatin1Char('\t');
        if (!a.command->Session().SummaryReady() || r.m_kind == kKindNone) {
            text += QStringLiteral("-\t-\t-\t-\n");
            continue;
        }
        text += MvlogEscaped(r.m_id.trimmed()) + QLatin1Char('\t') + QString::number(r.m_kind) +
                QLatin1Char('\t') + RunState(a) + QLatin1Char('\t') + QString::number(r.m_count) +
                QLatin1Char('\n');
    }
    asked.clear();
    if (quiet != stderr) std::fclose(quiet);
    MvlogWrite(out, text);
    return std::ferror(out) ? 1 : 0;
}
