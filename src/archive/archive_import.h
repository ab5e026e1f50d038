#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "archive/archive_store.h"
#include "archive/audit_trail.h"
#include "platform/status.h"

class CRecording;

// Recording files into the archive, and the kept downloads that wait for it.

struct FileImport {
    QString file;
    Status fileStatus;     // why the file could not be read or is no recording
    ArchiveResult result;  // why the archive refused it
    QString identity;
    ImportCounts counts;
    ArchiveResult audit;  // why the import taken has no entry in the audit trail
    bool ok() const { return fileStatus.ok() && result.ok(); }
};

// A .mvrd file read and understood: what the archive is given. Reading it makes a recording's
// texts, so it happens on the thread that owns the language and the unit.
struct KeptFileRead {
    QString path;
    Status status;  // why it could not be read or is no recording
    QString sha256;
    ArchiveDownload download;
};
KeptFileRead ReadKeptFile(const QString& path);

// Reads one .mvrd file and imports it (one transaction) into the archive at archiveUrl; an
// import taken leaves its entry in the audit trail.
FileImport ImportRecordingFile(ArchiveStore& store, const QString& archiveUrl, const QString& path);

// The .mvrd files of a folder, sorted by name; a file stays as it is.
QStringList RecordingFilesIn(const QString& folder);

// Which kept downloads are in which archive: one line per import in the kept downloads folder
// (archived-downloads.list in the data folder: SHA-256, archive URL, file name), appended whole so
// that stations and windows writing at once never mix their lines.
bool IsMarkedArchived(const QString& sha256, const QString& archiveUrl);
void MarkArchived(const QString& sha256, const QString& archiveUrl, const QString& fileName);

// Imports every kept download not yet marked for this archive and marks each one imported;
// each file's outcome goes to report as it is known. Imports taken leave their audit entries;
// the caller pushes the trail after (PushAuditTrail).
void SyncKeptDownloads(ArchiveStore& store, const QString& archiveUrl,
                       const std::function<void(const FileImport&)>& report);

// A download on its way into the archive: a copy waits in the kept downloads folder until
// it is imported. Made on the thread that owns the recording.
struct PendingArchive {
    QString path;                       // the copy in the kept downloads folder
    bool removeWhenArchived = false;    // made only to wait (keeping off, or written elsewhere)
    Status status;                      // why no copy could be made
    KeptFileRead file;                  // the copy, read
    std::vector<KeptFileRead> waiting;  // downloads that waited for the archive, read
};
PendingArchive PrepareArchive(CRecording& recording, const QString& keptPath, bool partial);

enum class ArchiveOutcome { kArchived, kNotYetArchived, kNotKept };
struct ArchivedDownload {
    ArchiveOutcome outcome = ArchiveOutcome::kNotKept;
    FileImport import;
    ArchiveResult reason;   // why not yet, where the archive could not be used
    QString waitingPath;    // where it waits when not yet archived
    TrailPush trailPushed;  // the audit trail's push after an import
};
// Opens the configured archive (--db is not given here: MOLVANE_ARCHIVE, the window's
// setting, the default) and imports the copy, then those that waited (each import taken
// leaves its own audit entry: callers record none), then pushes this station's audit trail
// there. Blocks, so the window runs it off its thread. It reads no file and makes no text of a
// recording: it may run anywhere.
ArchivedDownload ArchivePending(const PendingArchive& pending);
