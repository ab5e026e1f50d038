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

    // A download runs (from its first request until it completes or fails).
    bool busy = false;
    // The connected logger may be configured (Start Setting). The one flag for it: opening a
    // file clears it too, so a download afterwards does not offer the logger's settings for
    // the file's recording.
    bool configAllowed = false;

    void AllowConfiguration(bool allowed) {
        configAllowed = allowed;
        window.EnableControl(kCtlStartSetting, allowed);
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
};
