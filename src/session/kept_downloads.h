#pragma once

#include <QString>

#include "platform/status.h"
#include "recording/recording.h"

// Every download is also written to the user's data folder at once, so a recording the user
// forgets to save is not lost with the window. Files there are never replaced.

// $XDG_DATA_HOME/molvane-velquist (~/.local/share when XDG_DATA_HOME is unset or not
// absolute); not created here.
QString DataFolder();

// $XDG_DATA_HOME/molvane-velquist/downloads (~/.local/share when XDG_DATA_HOME is unset or not
// absolute); not created here.
QString KeptDownloadsFolder();

// "IDENTITY_YYYYMMDD-HHMM" from the recording's identity and its start time (local). The
// identity is made safe as a file name: no '/', NUL or control characters, not starting with
// '.' or '-' (so never "." or ".."); an empty one becomes "logger".
QString RecordingBaseName(const CRecording& recording);
// The identity alone made safe as a file name, as RecordingBaseName makes it; an empty one
// becomes `empty`.
QString SafeFileNameOfIdentity(QString identity, const QString& empty);

struct KeptFile {
    bool saved = false;
    QString path;   // where the recording was written, when saved
    Status status;  // why not, when not saved
};

// Writes the recording into dir (created as needed) as BASE.mvrd, BASE_partial.mvrd when
// partial, or with a counter (BASE_2.mvrd, BASE_3.mvrd ..., BASE_partial_2.mvrd): the first
// free name, never replacing a file even when two writers race. The bytes go to a temporary
// file in dir first, which then gets the name without replacing (NameFileWithoutReplacing:
// a hard link, or on file systems without them a rename or an exclusive copy; taken: the next
// counter) and is removed; a failure leaves no temporary behind. A recording without readings is
// not written.
KeptFile SaveRecordingUnique(CRecording& recording, const QString& dir, bool partial);

// Keeping is on unless MOLVANE_KEEP_DOWNLOADS is 0 (or off, no, false) or the user turned it
// off in the window (KeepDownloadsSetting in user_settings.h).
bool KeepDownloadsEnabled();

// The kept file's path for the status line: the home folder shown as "~".
QString DisplayPath(const QString& path);
