#pragma once

#include <QString>

#include "platform/status.h"
#include "recording/recording.h"

// The logic of the Open and Save commands and of a recording file named on the command line,
// apart from the file dialogs and the window.

// The recording-file extension, compared case-sensitively and without the dot.
inline const QString kRecordingExtension = QStringLiteral("mvrd");
inline const QString kRecordingFilter = QStringLiteral("Molvane Files (*.mvrd)");

// A file named on the command line. A text that begins with a double quote is taken up to the
// next one. The extension is what follows the last '.', the name what follows the last '/',
// each only when it stands after the first character.
struct CommandLineFile {
    QString path;
    QString name;
    QString extension;
};
CommandLineFile ParseCommandLineFile(const QString& text);

// Path and name to save a recording file under: the extension (what follows the first '.' of
// the name, or the whole name) must be "mvrd" exactly, else ".mvrd" is appended to both.
struct SaveName {
    QString path;
    QString name;
};
SaveName RecordingSaveName(const QString& path, const QString& name);

enum class OpenOutcome {
    kNotOpened,  // the file could not be opened at all: nothing changed
    kOpened,     // read: the pages show it
    kRejected,   // not a valid recording file: the recording is now empty
};

// Reads a recording file into the recording as the Open command does: the times are computed
// anew and the logger status is cleared. A rejected file leaves the recording as it was.
OpenOutcome OpenRecordingFile(CRecording& recording, const QString& path);

// The status text after an open: " This file has opened: NAME" or " Failure to open this
// file : NAME"; empty when the file could not be opened.
QString OpenStatusText(OpenOutcome outcome, const QString& name);

// Saves the recording, which must hold readings; a failure when there are none (kBadData) or
// the save failed (an existing file is then left as it was).
bool HasReadingsToSave(const CRecording& recording);
Status SaveRecordingFile(CRecording& recording, const QString& path);
QString SaveStatusText(bool saved, const QString& name);

// Where the file dialogs start: the program's folder when it is writable, else the home folder.
QString FileDialogFolder();
