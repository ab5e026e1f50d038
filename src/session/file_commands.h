#pragma once

#include <QString>
#include <optional>

#include "platform/save_file.h"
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

// The filters of the Save dialog, numbered from 1 as the dialog reports them.
enum SaveFilter : int { kSaveRecording = 1, kSaveWorkbook = 2, kSaveCsv = 3 };
inline const QString kWorkbookFilter = QStringLiteral("WorkSheet Files (*.xlc *.xls)");
inline const QString kCsvFilter = QStringLiteral("CSV Files (*.csv)");

// The files one Save writes, in this order, from the path and name chosen and the filter: the
// recording file when the extension (after the first '.') is "mvrd" or the filter is 1; the
// workbook when it is "xls" or the filter is 2; the CSV file when it is "csv" or the filter is
// 3; each with its extension appended when the name lacks it. A name ending in ".xls" (or
// ".csv") saved as a recording file gives the recording file NAME.xls.mvrd and the workbook
// NAME.xls, so the workbook never overwrites the recording file just written.
struct SavePlan {
    std::optional<SaveName> recording;
    std::optional<SaveName> workbook;
    std::optional<SaveName> csv;
};
SavePlan PlanSave(const QString& path, const QString& name, int filter);

enum class OpenOutcome {
    kNotOpened,  // the file could not be opened at all: nothing changed
    kOpened,     // read: the pages show it
    kRejected,   // not a valid recording file: the recording is now empty
};

// Reads a recording file into the recording as the Open command does: the times are computed
// anew and the logger status is cleared. A rejected file leaves the recording as it was.
// why, where given, gets the reader's status when the file is not opened or rejected.
OpenOutcome OpenRecordingFile(CRecording& recording, const QString& path, Status* why = nullptr);

// The status text after an open: " This file has opened: NAME" or " Failure to open this
// file : NAME"; empty when the file could not be opened.
QString OpenStatusText(OpenOutcome outcome, const QString& name);

// Saves the recording, which must hold readings; a failure when there are none (kBadData) or
// the save failed (an existing file is then left as it was); a symbolic link at the path is
// followed only as save_file.h allows for `origin`.
bool HasReadingsToSave(const CRecording& recording);
Status SaveRecordingFile(CRecording& recording, const QString& path,
                         NameOrigin origin = NameOrigin::kUser);
QString SaveStatusText(bool saved, const QString& name);

// Where the file dialogs start: the folder one was used in last (RememberFileFolder); the first
// time, the user's Documents folder where there is one, else the home folder.
QString FileDialogFolder();
