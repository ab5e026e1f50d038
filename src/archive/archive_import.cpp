#include "archive/archive_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/archive_download.h"
#include "archive/audit_trail.h"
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

// Every import the archive took leaves its entry in this station's audit trail; whether it
// could goes back with the import's outcome.
void AuditImport(FileImport& f, ArchiveStore& store, const QString& archiveUrl) {
    ArchiveLocation location;
    const QString archive =
        ParseArchiveUrl(archiveUrl, location) ? ArchiveDisplayName(location) : archiveUrl;
    f.audit = RecordAudit({AuditAction::kImport, f.identity,
                           QStringLiteral("readings %1, new %2, into %3")
                               .arg(f.counts.readingsInFile)
                               .arg(f.counts.readingsNew)
                               .arg(archive),
                           f.file},
                          &store)
                  .result;
}

// Every import goes through here: texts no engine keeps alike are refused before either sees them.
ArchiveResult ImportDownload(ArchiveStore& store, const ArchiveDownload& download,
                             ImportCounts& counts) {
    if (ArchiveResult r = ArchivableTexts(download); !r) return r;
    return store.Import(download, counts);
}

// Imports a kept file already read and marks it archived; true when the archive has it.
bool ImportRead(ArchiveStore& store, const QString& archiveUrl, const KeptFileRead& file,
                FileImport* result) {
    FileImport f;
    f.file = file.path;
    f.fileStatus = file.status;
    if (f.fileStatus && IsMarkedArchived(file.sha256, archiveUrl)) {
        ClearWaiting(file.path);
        if (result) *result = f;
        return true;
    }
    if (f.fileStatus) {
        f.identity = file.download.identity;
        f.result = ImportDownload(store, file.download, f.counts);
        if (f.ok()) {
            AuditImport(f, store, archiveUrl);
            MarkArchived(file.sha256, archiveUrl, file.path);
            ClearWaiting(file.path);
        }
    }
    if (result) *result = f;
    return f.ok();
}

// At most this many downloads that waited are taken along with a new one.
constexpr int kCatchUpAtOnce = 20;

}  // namespace

KeptFileRead ReadKeptFile(const QString& path) {
    KeptFileRead r;
    r.path = path;
    QFile in(path);
    if (QFileInfo(path).isDir()) {
        r.status = Status(StatusCode::kIoError, EISDIR);
        return r;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        r.status = Status(StatusCode::kIoError, errno);
        return r;
    }
    if (in.size() > CRecordingFile::kMaxFileSize) {
        r.status = Status(StatusCode::kBadData);
        return r;
    }
    const QByteArray bytes = in.readAll();
    r.sha256 = Sha256Hex(bytes);
    r.status = DownloadFromFile(bytes, path, r.download);
    return r;
}

FileImport ImportRecordingFile(ArchiveStore& store, const QString& archiveUrl,
                               const QString& path) {
    const KeptFileRead file = ReadKeptFile(path);
    FileImport f;
    f.file = path;
    f.fileStatus = file.status;
    if (!f.fileStatus) return f;
    f.identity = file.download.identity;
    f.result = ImportDownload(store, file.download, f.counts);
    if (f.ok()) AuditImport(f, store, archiveUrl);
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
        ImportRead(store, archiveUrl, ReadKeptFile(path), &f);
        report(f);
    }
}

namespace {

// The files are read here, on the thread that owns the texts a recording's reading makes, so
// the archive's own thread only talks to the database: this download, and those that waited.
void ReadForArchive(PendingArchive& p) {
    p.file = ReadKeptFile(p.path);
    const QDir waiting(WaitingFolder());
    for (const QString& name : waiting.entryList(QDir::Files, QDir::Name)) {
        const QString path = KeptDownloadsFolder() + QLatin1Char('/') + name;
        if (path == p.path) continue;
        if (!QFileInfo::exists(path)) {
            QFile::remove(waiting.filePath(name));
            continue;
        }
        if (p.waiting.size() >= size_t(kCatchUpAtOnce)) break;
        p.waiting.push_back(ReadKeptFile(path));
    }
}

}  // namespace

PendingArchive PrepareArchive(CRecording& recording, const QString& keptPath, bool partial) {
    PendingArchive p;
    const QString folder = QDir(KeptDownloadsFolder()).absolutePath();
    if (!keptPath.isEmpty() && QFileInfo(keptPath).absolutePath() == folder) {
        p.path = keptPath;
        ReadForArchive(p);
        return p;
    }
    const KeptFile kept = SaveRecordingUnique(recording, folder, partial);
    p.path = kept.path;
    p.status = kept.status;
    p.removeWhenArchived = kept.saved;
    if (kept.saved) ReadForArchive(p);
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
    if (!ImportRead(*store, url, pending.file, &a.import)) {
        a.reason = a.import.fileStatus
                       ? a.import.result
                       : ArchiveResult{ArchiveCode::kFailed, a.import.fileStatus.Describe()};
        MarkWaiting(pending.path);
        return a;
    }
    if (pending.removeWhenArchived) QFile::remove(pending.path);
    for (const KeptFileRead& file : pending.waiting) ImportRead(*store, url, file, nullptr);
    a.outcome = ArchiveOutcome::kArchived;
    a.waitingPath.clear();
    // The trail goes along; what cannot go now goes with the next import or sync.
    a.trailPushed = PushAuditTrail(*store, location);
    return a;
}
