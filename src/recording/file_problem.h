#pragma once

#include <QString>
#include <QtGlobal>

#include "platform/status.h"

// Why a recording file, an export or a PDF could not be read or written, as the user is told:
// the reason that follows " Failure to open this file : PATH" or " Failure to save this file :
// PATH". Readers and writers return a Status; this is what it means for the file.
enum class FileProblem {
    kNone,
    kNotFound,            // no such file, or a folder on its way is missing
    kIsFolder,            // a folder where a file was meant
    kPermissionDenied,    // the system does not let this user read or write it
    kReadOnlyFileSystem,  // a medium mounted read-only
    kNoSpace,             // the disk, or the user's quota, is full
    kNotARecording,       // read: the bytes are not a recording file
    kDoesNotFit,          // written: a value of the recording has no place in the file
    kLinkNotFollowed,     // written: a symbolic link at a name the program made
    kLinkElsewhere,       // written: the user's name a link not theirs or into another's folder
    kSystemError,         // any other refusal of the system
};

enum class FileAccess { kRead, kWrite };

// The problem behind what a reader (kRead) or writer (kWrite) of a file returned; kNone for a
// success.
FileProblem FileProblemOf(const Status& status, FileAccess access);

// The reason as the user reads it, in the language given (kLanguageEnglish, kLanguageChinese).
// For kSystemError the system's own text of `systemError` where there is one.
QString FileProblemText(FileProblem problem, quint16 language, int systemError = 0);

// Both at once, in g_language: what mvlog (and the window's status line) puts after the path,
// " Failure to open this file : PATH: " + FileFailureReason(status, FileAccess::kRead).
QString FileFailureReason(const Status& status, FileAccess access);
