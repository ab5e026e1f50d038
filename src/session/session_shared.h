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
    // Download, Print and Start Setting go off while a download runs.
    void DisableButtonsForDownload() {
        window.EnableControl(kCtlDownload, false);
        window.EnableControl(kCtlPrint, false);
        window.EnableControl(kCtlStartSetting, false);
    }
    void RestoreButtonsAfterDownload() {
        window.EnableControl(kCtlDownload, true);
        window.EnableControl(kCtlPrint, true);
        if (configAllowed) window.EnableControl(kCtlStartSetting, true);
    }
};
