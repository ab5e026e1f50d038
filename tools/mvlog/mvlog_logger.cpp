#include "mvlog_logger.h"

#include <QFileInfo>

#include "archive/archive_import.h"
#include "archive/audit_trail.h"
#include "mvlog_audit.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "mvlog_signing.h"
#include "recording/file_problem.h"
#include "recording/logger_kind.h"
#include "recording/recording.h"
#include "session/file_commands.h"
#include "session/kept_downloads.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

namespace {

// The logger's identity as a file name, made safe as a kept copy's name is.
QString DefaultName(const QString& id) {
    return SafeFileNameOfIdentity(id, QStringLiteral("recording"));
}

// A copy in the data folder first, before anything else can go wrong; a failure to keep is said
// but does not fail the download.
QString KeepCopy(LoggerCommand& c, const MvlogOptions& o, bool partial) {
    if (o.noKeep || !KeepDownloadsEnabled()) return QString();
    const QString folder = KeptDownloadsFolder();
    const KeptFile kept = SaveRecordingUnique(c.Recording(), folder, partial);
    if (kept.saved) {
        c.Session().SetStatusText(LoadOwnText(OwnText::kDownloadKept).arg(kept.path));
    } else {
        c.Session().SetStatusText(LoadOwnText(OwnText::kDownloadNotKept).arg(folder));
        MvlogWrite(c.Err(), QStringLiteral("mvlog: ") + folder + QStringLiteral(": ") +
                                FileFailureReason(kept.status, FileAccess::kWrite) +
                                QLatin1Char('\n'));
    }
    return kept.path;
}

// Then into the archive; a copy waits in the data folder until it is there, also without
// keeping (--no-keep), and is gone once archived.
void Archive(LoggerCommand& c, const QString& keptPath, bool partial) {
    const ArchivedDownload a = ArchivePending(PrepareArchive(c.Recording(), keptPath, partial));
    switch (a.outcome) {
        case ArchiveOutcome::kArchived:
            c.Session().SetStatusText(
                LoadOwnText(OwnText::kDownloadArchived).arg(a.import.counts.readingsNew));
            if (!a.trailPushed.ok())
                MvlogWrite(c.Err(),
                           QStringLiteral("mvlog: ") + TrailPushFailure(a.trailPushed) + '\n');
            break;
        case ArchiveOutcome::kNotYetArchived:
            c.Session().SetStatusText(
                LoadOwnText(OwnText::kDownloadNotYetArchived).arg(DescribeArchiveResult(a.reason)));
            break;
        case ArchiveOutcome::kNotKept:
            MvlogWrite(c.Err(),
                       QStringLiteral("mvlog: %1: no copy could wait for the archive: %2\n")
                           .arg(KeptDownloadsFolder(),
                                FileFailureReason(a.import.fileStatus, FileAccess::kWrite)));
            break;
    }
}

// A kept copy signed when signing was asked for, the download's entry as the trail's head; it
// stays kept whatever the signature does.
void SignKeptCopy(LoggerCommand& c, const QString& kept, const std::optional<AuditEntry>& download,
                  const StationKeyPair* key) {
    if (!key || kept.isEmpty()) return;
    const ::Status signed_ =
        SignWithTrailHead(kept, c.Recording().m_id, download ? &*download : nullptr, *key);
    if (!signed_)
        MvlogWrite(c.Err(), QStringLiteral("mvlog: %1: kept unsigned: %2\n")
                                .arg(kept, FileFailureReason(signed_, FileAccess::kWrite)));
}

// A download with no file saved: its entry in the audit trail names the kept copy.
void RecordKept(LoggerCommand& c, const QString& kept, bool partial, const StationKeyPair* key) {
    const CRecording& r = c.Recording();
    SignKeptCopy(
        c, kept,
        RecordAction({AuditAction::kDownload, r.m_id, DownloadAuditDetails(r, partial), kept},
                     c.Err()),
        key);
}

int Download(LoggerCommand& c, const MvlogOptions& o, const StationKeyPair* key) {
    HeadlessSession& session = c.Session();
    if (!c.IdentityFitsFile()) return 1;
    if (c.RunDownload() == LoggerCommand::DownloadRun::kStalled) {
        c.Fail(QStringLiteral("the download stopped making progress"));
        return 1;
    }
    // The status line said how it ended.
    const DownloadEnd end = *session.Download();
    if (end.outcome == DownloadOutcome::kPartial) {
        const QString kept = KeepCopy(c, o, true);
        RecordKept(c, kept, true, key);
        Archive(c, kept, true);
    }
    if (end.outcome != DownloadOutcome::kComplete) return 1;

    CRecording& r = c.Recording();
    if (!HasReadingsToSave(r)) {
        MvlogWrite(c.Err(),
                   QStringLiteral("mvlog: the logger holds no readings; no file written\n"));
        return 0;
    }
    const QString kept = KeepCopy(c, o, false);
    SaveName target;
    if (o.output.isEmpty()) {
        const QString id = DefaultName(r.m_id);
        target = RecordingSaveName(id, id);
    } else {
        target = RecordingSaveName(o.output, QFileInfo(o.output).fileName());
    }
    // Only the name as typed is the user's: the default and an added ".mvrd" are ours.
    const ::Status saved = SaveRecordingFile(
        r, target.path, target.path == o.output ? NameOrigin::kUser : NameOrigin::kProgram);
    session.SetStatusText(SaveStatusText(saved.ok(), target.name));
    if (!saved) {
        // The download is recorded with what was kept of it.
        RecordKept(c, kept, false, key);
        Archive(c, kept, false);
        c.Fail(target.path + QStringLiteral(": ") + FileFailureReason(saved, FileAccess::kWrite));
        return 1;
    }
    // The download's entry names the file saved (and the kept copy); both signatures carry it
    // as the trail's head. Its import follows.
    QString details = DownloadAuditDetails(r, false);
    if (!kept.isEmpty()) details += QStringLiteral(", kept as ") + kept;
    std::optional<AuditEntry> entry;
    const int status =
        RecordOutput({AuditAction::kDownload, r.m_id, details, target.path}, key, c.Err(), &entry);
    SignKeptCopy(c, kept, entry, key);
    Archive(c, kept, false);
    return status;
}

int PrintStatus(LoggerCommand& c, std::FILE* out) {
    HeadlessSession& session = c.Session();
    CLoggerLink& link = c.Link();
    const CRecording& r = c.Recording();
    const QString notReported = QStringLiteral("not reported");
    QString clock, battery = notReported;
    bool stateKnown = false;
    int state = -1;
    if (c.Serial()) {
        // The idle poll asks for the clock (and, for kinds 3 and 4, state and battery).
        session.RunUntil(
            [&] { return session.ClockRead() || session.LoggerLeft() || session.GaveUp(); },
            kMvlogAnswerMs, false);
        if (!session.ClockRead()) {
            c.Fail(QStringLiteral("the logger did not report its clock"));
            return 1;
        }
        clock = session.Shown(kCtlLoggerClock) ? session.ControlText(kCtlLoggerClock).trimmed()
                                               : QStringLiteral("not set");
        if (r.m_statusValid) {
            stateKnown = true;
            state = r.m_runState;
            battery = QString::number(r.m_batteryLevel);
        }
    } else {
        clock = QStringLiteral("not available over USB");
        if (KindInfo(r.m_kind).batteryGauge) {
            int level = -1;
            if (link.ReadStatus(state, level)) {
                stateKnown = true;
                battery = QString::number(level);
            }
        }
    }
    const QString text =
        QStringLiteral("identity\t") + MvlogEscaped(r.m_id) + QStringLiteral("\nkind\t") +
        QString::number(r.m_kind) + QStringLiteral("\nclock\t") + clock + QLatin1Char('\n') +
        RunStateLine(stateKnown, state) + QStringLiteral("battery\t") + battery + QLatin1Char('\n');
    MvlogWrite(out, text);
    return std::ferror(out) ? 1 : 0;
}

}  // namespace

int DownloadFromLogger(const MvlogOptions& o, std::FILE* err) {
    // Asked to sign, the key is checked before the logger is read: nothing is written unsigned.
    StationKeyPair key;
    if (o.sign) {
        if (const auto failed = LoadSigningKey(key, err)) return *failed;
    }
    LoggerCommand command(err);
    if (const int failed = command.Connect(o)) return failed;
    return Download(command, o, o.sign ? &key : nullptr);
}

int ShowLoggerStatus(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    LoggerCommand command(err);
    if (const int failed = command.Connect(o)) return failed;
    return PrintStatus(command, out);
}
