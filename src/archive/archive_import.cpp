#include "archive/archive_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/archive_download.h"
#include "recording/recording_file.h"
#include "session/kept_downloads.h"

namespace {

QString LedgerPath() {
    return DataFolder() + QStringLiteral("/archived-downloads.list");
}

// Tabs and line ends cannot be in a line's fields.
QString Field(QString s) {
    return s.replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// A download that could not be archived leaves a marker of the same name here, so the next
// download that can be archived takes the waiting ones in without reading every kept file.
QString WaitingFolder() {
    return DataFolder() + QStringLiteral("/archive-waiting");
}

void MarkWaiting(const QString& path) {
    QDir().mkpath(WaitingFolder());
    QFile marker(WaitingFolder() + QLatin1Char('/') + QFileInfo(path).fileName());
    if (marker.open(QIODevice::WriteOnly)) marker.close();
}

void ClearWaiting(const QString& path) {
    QFile::remove(WaitingFolder() + QLatin1Char('/') + QFileInfo(path).fileName());
}

// Imports a kept file and marks it archived; true when the archive has it.
bool ImportKept(ArchiveStore& store, const QString& archiveUrl, const QString& path,
                FileImport* result) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (result) result->fileStatus = Status(StatusCode::kIoError, errno);
        return false;
    }
    const QString sha = Sha256Hex(in.readAll());
    if (IsMarkedArchived(sha, archiveUrl)) {
        ClearWaiting(path);
        return true;
    }
    const FileImport f = ImportRecordingFile(store, path);
    if (f.ok()) {
        MarkArchived(sha, archiveUrl, path);
        ClearWaiting(path);
    }
    if (result) *result = f;
    return f.ok();
}

// The downloads that waited for the archive, now that it can be reached.
void CatchUpWaiting(ArchiveStore& store, const QString& archiveUrl) {
    const QDir waiting(WaitingFolder());
    for (const QString& name : waiting.entryList(QDir::Files, QDir::Name)) {
        const QString path = KeptDownloadsFolder() + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path)) {
            QFile::remove(waiting.filePath(name));
            continue;
        }
        ImportKept(store, archiveUrl, path, nullptr);
    }
}

}  // namespace

FileImport ImportRecordingFile(ArchiveStore& store, const QString& path) {
    FileImport f;
    f.file = path;
    QFile in(path);
    if (QFileInfo(path).isDir()) {
        f.fileStatus = Status(StatusCode::kIoError, EISDIR);
        return f;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        f.fileStatus = Status(StatusCode::kIoError, errno);
        return f;
    }
    if (in.size() > CRecordingFile::kMaxFileSize) {
        f.fileStatus = Status(StatusCode::kBadData);
        return f;
    }
    const QByteArray bytes = in.readAll();
    ArchiveDownload download;
    f.fileStatus = DownloadFromFile(bytes, path, download);
    if (!f.fileStatus) return f;
    f.identity = download.identity;
    f.result = store.Import(download, f.counts);
    return f;
}

QStringList RecordingFilesIn(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.mvrd")}, QDir::Files | QDir::Hidden, QDir::Name)) {
        if (name.startsWith(QLatin1Char('.'))) continue;  // a copy being written
        files.append(dir.filePath(name));
    }
    return files;
}

bool IsMarkedArchived(const QString& sha256, const QString& archiveUrl) {
    QFile ledger(LedgerPath());
    if (!ledger.open(QIODevice::ReadOnly)) return false;
    const QByteArray key =
        (sha256 + QLatin1Char('\t') + Field(archiveUrl) + QLatin1Char('\t')).toUtf8();
    while (!ledger.atEnd()) {
        if (ledger.readLine().startsWith(key)) return true;
    }
    return false;
}

void MarkArchived(const QString& sha256, const QString& archiveUrl, const QString& fileName) {
    QDir().mkpath(DataFolder());
    const QByteArray line = (sha256 + QLatin1Char('\t') + Field(archiveUrl) + QLatin1Char('\t') +
                             Field(QFileInfo(fileName).fileName()) + QLatin1Char('\n'))
                                .toUtf8();
    // One write with O_APPEND: lines of writers at once never interleave.
    const int fd = ::open(QFile::encodeName(LedgerPath()).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;  // unmarked: the next sync imports it again, which changes nothing
    const ssize_t written = ::write(fd, line.constData(), size_t(line.size()));
    (void)written;
    ::close(fd);
}

void SyncKeptDownloads(ArchiveStore& store, const QString& archiveUrl,
                       const std::function<void(const FileImport&)>& report) {
    for (const QString& path : RecordingFilesIn(KeptDownloadsFolder())) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly) || in.size() > CRecordingFile::kMaxFileSize) continue;
        if (IsMarkedArchived(Sha256Hex(in.readAll()), archiveUrl)) {
            ClearWaiting(path);
            continue;
        }
        FileImport f;
        ImportKept(store, archiveUrl, path, &f);
        report(f);
    }
}

PendingArchive PrepareArchive(CRecording& recording, const QString& keptPath, bool partial) {
    PendingArchive p;
    const QString folder = QDir(KeptDownloadsFolder()).absolutePath();
    if (!keptPath.isEmpty() && QFileInfo(keptPath).absolutePath() == folder) {
        p.path = keptPath;
        return p;
    }
    const KeptFile kept = SaveRecordingUnique(recording, folder, partial);
    p.path = kept.path;
    p.status = kept.status;
    p.removeWhenArchived = kept.saved;
    return p;
}

ArchivedDownload ArchivePending(const PendingArchive& pending) {
    ArchivedDownload a;
    if (!pending.status || pending.path.isEmpty()) {
        a.import.fileStatus = pending.status;
        return a;
    }
    a.waitingPath = pending.path;
    a.outcome = ArchiveOutcome::kNotYetArchived;
    const QString url = ChosenArchiveUrl(std::nullopt);
    ArchiveLocation location;
    std::unique_ptr<ArchiveStore> store;
    a.reason = ParseArchiveUrl(url, location);
    if (a.reason) a.reason = OpenArchive(location, store);
    if (!a.reason) {
        MarkWaiting(pending.path);
        return a;
    }
    if (!ImportKept(*store, url, pending.path, &a.import)) {
        a.reason = a.import.fileStatus
                       ? a.import.result
                       : ArchiveResult{ArchiveCode::kFailed, a.import.fileStatus.Describe()};
        MarkWaiting(pending.path);
        return a;
    }
    if (pending.removeWhenArchived) QFile::remove(pending.path);
    CatchUpWaiting(*store, url);
    a.outcome = ArchiveOutcome::kArchived;
    a.waitingPath.clear();
    return a;
}
