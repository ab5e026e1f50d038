#pragma once

#include "link/logger_link.h"
#include "recording/recording.h"
#include "session/session_window.h"

// What the front and the two line sessions share: the objects they work on and the state of
// the one conversation a window has with a logger at a time.
struct SessionShared {
    CRecording& recording;
    CLoggerLink& link;
    SessionWindow& window;
    SessionScheduler& scheduler;

    // The logger served: where it is plugged in.
    AttachedLogger served = {};
    // kLoggerLeft was told for the logger served (once, whichever way its going was noticed).
    bool leftAnnounced = false;
    // A download runs (from its first request until it completes or fails).
    bool busy = false;
    // The connected logger may be configured (Start Setting). The one flag for it: opening a
    // file clears it too, so a download afterwards does not offer the logger's settings for
    // the file's recording.
    bool configAllowed = false;

    // Tells the window what happened to the logger served.
    void Emit(SessionEvent event) {
        event.logger = served;
        window.OnSessionEvent(event);
    }
    void Emit(SessionEventType type) {
        SessionEvent event;
        event.type = type;
        Emit(event);
    }
    void EmitProgress(int done, int total) {
        SessionEvent event;
        event.type = SessionEventType::kProgress;
        event.progress = {done, total};
        Emit(event);
    }
    void EmitDownloadEnded(DownloadOutcome outcome, int received, int expected,
                           Status reason = Status::Ok()) {
        SessionEvent event;
        event.type = SessionEventType::kDownloadEnded;
        event.download = {outcome, received, expected, reason};
        Emit(event);
    }
    void EmitCommandEnded(LoggerCommandKind command, CommandOutcome outcome,
                          Status reason = Status::Ok()) {
        SessionEvent event;
        event.type = SessionEventType::kCommandEnded;
        event.command = {command, outcome, reason};
        Emit(event);
    }
    void EmitAccessProblem(const QString& node, const QString& text) {
        SessionEvent event;
        event.type = SessionEventType::kAccessProblem;
        event.access = {node, text};
        Emit(event);
    }
    void EmitOthers(int others) {
        SessionEvent event;
        event.type = SessionEventType::kOthersChanged;
        event.others = others;
        Emit(event);
    }
    void AnnounceLeft() {
        if (leftAnnounced) return;
        leftAnnounced = true;
        Emit(SessionEventType::kLoggerLeft);
    }

    // Start Setting stays off while a download runs (a summary read during one allows it
    // again only once the download ends).
    void AllowConfiguration(bool allowed) {
        configAllowed = allowed;
        window.EnableControl(kCtlStartSetting, allowed && !busy);
    }
    // Download, Print, Start Setting, Open and Save go off while a download fills the
    // recording: a file opened or saved then would mix or misstate two recordings.
    void DisableButtonsForDownload();
    // Print, Open and Save come back; Download only with a logger to download from.
    void EnableAfterDownload();
    // The same, and Start Setting when the connected logger may be configured.
    void RestoreButtonsAfterDownload();
    // The logger went while its readings arrived: the readings received stay, as a recording
    // of that many, and the status line says the download is incomplete.
    void KeepPartialDownload();
    // A download that could not go on: the readings stored so far stay, but they are no
    // recording to keep.
    void FailDownload(Status reason);
};
