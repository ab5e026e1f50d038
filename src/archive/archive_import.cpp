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
        const QString sha = Sha256Hex(in.readAll());
        if (IsMarkedArchived(sha, archiveUrl)) continue;
        const FileImport f = ImportRecordingFile(store, path);
        if (f.ok()) MarkArchived(sha, archiveUrl, path);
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
    if (!a.reason) return a;
    a.import = ImportRecordingFile(*store, pending.path);
    if (!a.import.fileStatus) {
        a.reason = {ArchiveCode::kFailed, a.import.fileStatus.Describe()};
        return a;
    }
    if (!a.import.ok()) {
        a.reason = a.import.result;
        return a;
    }
    QFile in(pending.path);
    if (in.open(QIODevice::ReadOnly)) MarkArchived(Sha256Hex(in.readAll()), url, pending.path);
    if (pending.removeWhenArchived) QFile::remove(pending.path);
    a.outcome = ArchiveOutcome::kArchived;
    a.waitingPath.clear();
    return a;
}
