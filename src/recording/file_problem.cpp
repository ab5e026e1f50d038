/*
 * Sorts a failed file status into a FileProblem and turns that into a text in the chosen language.
 * The program's own codes are checked first, then the system error number. An unlisted error keeps
 * its system message.
 */
#include "recording/file_problem.h"

#include <cerrno>
#include <cstring>

#include "texts/own_texts.h"
#include "texts/texts.h"

FileProblem FileProblemOf(const Status& status, FileAccess access) {
    if (status.ok()) return FileProblem::kNone;
    // Bad data is read as the wrong kind of file when reading, and as not fitting the recording in
    // any other access.
    if (status.code() == StatusCode::kBadData)
        return access == FileAccess::kRead ? FileProblem::kNotARecording : FileProblem::kDoesNotFit;
    if (status.code() == StatusCode::kLinkNotFollowed) return FileProblem::kLinkNotFollowed;
    if (status.code() == StatusCode::kLinkElsewhere) return FileProblem::kLinkElsewhere;
    switch (status.systemError()) {
        case ENOENT:
        // ENOTDIR means a part of the path is not a folder, so the file cannot be found.
        case ENOTDIR:
            return FileProblem::kNotFound;
        case EISDIR:
            return FileProblem::kIsFolder;
        case EACCES:
        case EPERM:
            return FileProblem::kPermissionDenied;
        case EROFS:
            return FileProblem::kReadOnlyFileSystem;
        case ENOSPC:
        // An exhausted disk quota is reported the same way as a full disk.
        case EDQUOT:
            return FileProblem::kNoSpace;
        default:
            return FileProblem::kSystemError;
    }
}

QString FileProblemText(FileProblem problem, quint16 language, int systemError) {
    switch (problem) {
        case FileProblem::kNone:
            return QString();
        case FileProblem::kNotFound:
            return LoadOwnText(OwnText::kFileNotFound, language);
        case FileProblem::kIsFolder:
            return LoadOwnText(OwnText::kFileIsFolder, language);
        case FileProblem::kPermissionDenied:
            return LoadOwnText(OwnText::kFilePermissionDenied, language);
        case FileProblem::kReadOnlyFileSystem:
            return LoadOwnText(OwnText::kFileReadOnlySystem, language);
        case FileProblem::kNoSpace:
            return LoadOwnText(OwnText::kFileNoSpace, language);
        case FileProblem::kNotARecording:
            return LoadOwnText(OwnText::kFileNotARecording, language);
        case FileProblem::kDoesNotFit:
            return LoadOwnText(OwnText::kFileDoesNotFit, language);
        case FileProblem::kLinkNotFollowed:
            return LoadOwnText(OwnText::kFileLinkNotFollowed, language);
        case FileProblem::kLinkElsewhere:
            return LoadOwnText(OwnText::kFileLinkElsewhere, language);
        case FileProblem::kSystemError:
            break;
    }
    // Rarer refusals are told in the system's own words, which name them best.
    if (systemError != 0) return QString::fromLocal8Bit(std::strerror(systemError));
    return LoadOwnText(OwnText::kFileSystemError, language);
}

QString FileFailureReason(const Status& status, FileAccess access) {
    // The text uses the language named by g_language and the status's own error number.
    return FileProblemText(FileProblemOf(status, access), g_language, status.systemError());
}
