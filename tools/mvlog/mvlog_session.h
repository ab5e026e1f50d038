#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "link/logger_link.h"
#include "recording/local_time.h"
#include "session/logger_wiring.h"
#include "session/session_window.h"

class QCoreApplication;
class QEventLoop;
class QTimer;
struct MvlogOptions;

// The computer's clock the logger commands give the session logic, the link and the
// configuration logic.
time64 MvlogNow();

// The window of the session logic, with no window: status texts become lines on standard
// error and the progress bar is drawn there when it is a terminal. It watches the scheduler's
// deliveries to know when what it waits for has happened.
class HeadlessSession final : public SessionWindow {
  public:
    HeadlessSession(const CRecording& recording, std::FILE* err);
    ~HeadlessSession() override;

    void Watch(CQtScheduler& scheduler);

    // Runs the event loop until done() holds, or until ms have passed (with activityRestarts,
    // ms without a new reading or status text). Returns done().
    bool RunUntil(const std::function<bool()>& done, int ms, bool activityRestarts);
    // Something RunUntil's done() looks at changed outside the session's events.
    void Recheck();

    // The status line: printed, never compared.
    QString Status() const { return m_status; }
    // Status lines are printed with this before them (watch: the logger's place); no progress
    // bar is drawn when it is set.
    void SetPrefix(const QString& prefix) { m_prefix = prefix; }
    QString ControlText(int id) const { return m_texts.value(id); }
    bool Shown(int id) const { return m_shown.value(id, false); }

    // What the session told, as typed events.
    bool SummaryReady() const { return m_summaryReady; }
    bool LoggerLeft() const { return m_left; }
    bool ClockRead() const { return m_clockRead; }
    std::optional<CommandEnd> LastCommand(LoggerCommandKind command) const;
    // A command unanswered after every retry, since the last ForgetEvents.
    bool GaveUp() const { return m_gaveUp; }
    const std::optional<AccessProblem>& Access() const { return m_access; }
    const std::optional<DownloadEnd>& Download() const { return m_download; }
    // Before a command, so that the events tell of that one.
    void ForgetEvents();
    // Every event, as it comes (after the state above is updated).
    std::function<void(const SessionEvent&)> m_onEvent;

    // SessionWindow
    void SetStatusText(const QString& text) override;
    void SetProgress(int position) override;
    void EnableControl(int, bool) override {}
    void ShowControl(int id, bool shown) override { m_shown[id] = shown; }
    void SetControlText(int id, const QString& text) override { m_texts[id] = text; }
    void RefreshPages() override {}
    void RefreshSummary() override {}
    void RepaintBattery() override {}
    void OpenConfigDialog() override {}
    void OnSessionEvent(const SessionEvent& event) override;

  private:
    void Activity();
    void DrawBar();
    void EndProgressLine();

    const CRecording& m_recording;
    std::FILE* const m_err;
    const bool m_terminal;

    QString m_status;
    QString m_printed;
    QString m_prefix;
    QString m_progressLine;
    int m_lastShown = -1;
    QHash<int, QString> m_texts;
    QHash<int, bool> m_shown;

    bool m_summaryReady = false;
    bool m_left = false;
    bool m_clockRead = false;
    bool m_gaveUp = false;
    QHash<int, CommandEnd> m_commands;
    std::optional<AccessProblem> m_access;
    std::optional<DownloadEnd> m_download;

    QEventLoop* m_loop = nullptr;
    const std::function<bool()>* m_done = nullptr;
    QTimer* m_deadline = nullptr;
    int m_limitMs = 0;
};

// One conversation with a logger: the session logic of the main window driven headless.
class LoggerCommand {
  public:
    // With a desk, the conversation shares it with others (watch); else it has its own.
    explicit LoggerCommand(std::FILE* err, CLoggerDesk* desk = nullptr);
    ~LoggerCommand();

    // Finds the logger the options name (--at, --usb, --port, or the only one attached) and
    // waits until it is connected: its summary read (and, over the serial line, the
    // description read that follows). 0 then; else the exit status, with the reason on err
    // (2 when several loggers are attached and none was named: their places are listed).
    int Connect(const MvlogOptions& o);
    // Serves this logger and waits until it is connected, as Connect.
    int ConnectTo(const AttachedLogger& logger);
    // Whether the connected logger's recording can be saved at all: its identity must fit a
    // recording file. When not, says so on err (the identity escaped) before any download.
    bool IdentityFitsFile();
    // Serves this logger without waiting: its session tells how it goes.
    void Serve(const AttachedLogger& logger);
    // Says why on err; false.
    bool Fail(const QString& reason);
    // The same; exit status 1.
    int Refuse(const QString& reason);

    // Starts a download of the connected logger and runs the session until it ended
    // (Session().Download() says how), until no reading or status text has come for a minute
    // (kStalled), or until stop() holds.
    enum class DownloadRun { kEnded, kStalled };
    DownloadRun RunDownload(const std::function<bool()>& stop = {});

    bool Serial() const { return m_serial; }
    CRecording& Recording() { return *m_recording; }
    HeadlessSession& Session() { return m_session; }
    CQtScheduler& Scheduler() { return m_wiring.Scheduler(); }
    CLoggerLink& Link() { return m_link; }
    CSessionController& Controller() { return m_controller; }
    std::FILE* Err() const { return m_err; }

  private:
    std::unique_ptr<QCoreApplication> m_app;  // first: the others need its event loop
    std::unique_ptr<CRecording> m_recording;
    std::FILE* const m_err;
    HeadlessSession m_session;
    CLoggerWiring m_wiring;
    CLoggerLink& m_link;
    CSessionController& m_controller;
    bool m_serial = false;
};

// Runs the event loop until done() holds (looked at every few milliseconds: for waits on
// several loggers at once) or ms have passed. Returns done().
bool MvlogRunUntil(const std::function<bool()>& done, int ms);

// The application object mvlog's logger commands need, unless there is one.
std::unique_ptr<QCoreApplication> MvlogApplicationIfNone();

// The serial session waits this long for an answer, sending the command again, before it
// gives up after 20 s; a little more than that.
constexpr int kMvlogAnswerMs = 30000;

// "run state" and the window's text of the state, or "not reported", as status prints it.
QString RunStateLine(bool known, int runState);

void MvlogWrite(std::FILE* f, const QString& text);

// A text from a logger or a file (an identity, a description) as one field of an output line:
// a backslash, tab, CR and LF as \\, \t, \r, \n, any other byte below 32 and 127 as \xHH.
QString MvlogEscaped(const QString& text);
