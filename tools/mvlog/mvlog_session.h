#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdio>
#include <functional>
#include <memory>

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

    void Watch(CQtScheduler& scheduler, const CLoggerLink& link);

    // Runs the event loop until done() holds, or until ms have passed (with activityRestarts,
    // ms without a new reading or status text). Returns done().
    bool RunUntil(const std::function<bool()>& done, int ms, bool activityRestarts);
    // Something RunUntil's done() looks at changed outside the scheduler's deliveries.
    void Recheck();

    QString Status() const { return m_status; }
    bool Handled(int message) const { return m_handled.contains(message); }
    // Whether the logger answered the serial command (the session went on from it).
    bool Answered(SerialCommand command) const { return m_answered.contains(int(command)); }
    QString ControlText(int id) const { return m_texts.value(id); }
    bool Shown(int id) const { return m_shown.value(id, false); }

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

    // How the last download ended with readings in the recording, if it did.
    enum DownloadEnd { kNotEnded, kEndedComplete, kEndedPartial };
    DownloadEnd Ended() const { return m_ended; }
    void DownloadEnded(bool partial) override {
        m_ended = partial ? kEndedPartial : kEndedComplete;
    }
    // Before the next download, so that Ended() tells of that one.
    void ForgetEnd() { m_ended = kNotEnded; }

    // Loggers coming and going, for watch; each call is followed by a recheck of RunUntil.
    std::function<void()> m_onLoggerReady;
    std::function<void()> m_onLoggerGone;
    void LoggerReady() override {
        if (m_onLoggerReady) m_onLoggerReady();
        Recheck();
    }
    void LoggerGone() override {
        if (m_onLoggerGone) m_onLoggerGone();
        Recheck();
    }

  private:
    void Delivered(int message, bool timer);
    void Activity();
    void DrawBar();
    void EndProgressLine();

    const CRecording& m_recording;
    std::FILE* const m_err;
    const bool m_terminal;
    const CLoggerLink* m_link = nullptr;

    QString m_status;
    QString m_printed;
    QString m_progressLine;
    int m_lastShown = -1;
    QSet<int> m_handled;
    QHash<int, QString> m_texts;
    QHash<int, bool> m_shown;
    SerialCommand m_pending = SerialCommand::kNone;  // as the last delivery left it
    QSet<int> m_answered;
    DownloadEnd m_ended = kNotEnded;

    QEventLoop* m_loop = nullptr;
    const std::function<bool()>* m_done = nullptr;
    QTimer* m_deadline = nullptr;
    int m_limitMs = 0;
};

// One conversation with a logger: the session logic of the main window driven headless.
class LoggerCommand {
  public:
    explicit LoggerCommand(std::FILE* err);
    ~LoggerCommand();

    // Finds the logger the options name and waits until it is connected: over USB when its
    // summary has been read, over the serial line when it has answered the summary request
    // and the description read that follows. False, with the reason on err, otherwise.
    bool Connect(const MvlogOptions& o);
    // Says why on err; false.
    bool Fail(const QString& reason);

    // Starts a download of the connected logger and runs the session until it completed,
    // failed or its logger went (the status line then says which and how far it came), until
    // no reading or status text has come for a minute (kStalled), or until stop() holds.
    // kNotStarted: a USB logger that did not take the first request.
    enum class DownloadRun { kNotStarted, kEnded, kStalled };
    DownloadRun RunDownload(const std::function<bool()>& stop = {});

    bool Serial() const { return m_serial; }
    // For a logger that connected by itself (watch): the line it is on.
    void UseLine(bool serial) { m_serial = serial; }
    // The status texts the serial session leaves when it gives up a command or its logger goes.
    bool SerialGaveUp() const;
    CRecording& Recording() { return *m_recording; }
    HeadlessSession& Session() { return m_session; }
    CQtScheduler& Scheduler() { return m_wiring.Scheduler(); }
    CLoggerLink& Link() { return m_link; }
    CSessionController& Controller() { return m_controller; }
    std::FILE* Err() const { return m_err; }

  private:
    bool AnyUsbLogger();
    bool ConnectUsb();
    bool ConnectSerial(int port);

    std::unique_ptr<QCoreApplication> m_app;  // first: the others need its event loop
    std::unique_ptr<CRecording> m_recording;
    std::FILE* const m_err;
    HeadlessSession m_session;
    CLoggerWiring m_wiring;
    CLoggerLink& m_link;
    CSessionController& m_controller;
    bool m_serial = false;
};

// The serial session waits this long for an answer, sending the command again, before it
// gives up after 20 s; a little more than that.
constexpr int kMvlogAnswerMs = 30000;

// "run state" and the window's text of the state, or "not reported", as status prints it.
QString RunStateLine(bool known, int runState);

void MvlogWrite(std::FILE* f, const QString& text);
