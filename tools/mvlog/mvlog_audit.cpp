/*
 * Carries out the audit-trail and station-key commands, and gives other commands ways to record
 * actions and written files in this station's trail. AuditCommand opens either the local trail or
 * the archive named by --db through OpenTrail, then either lists entries or verifies every
 * station's chain. KeyRegisterCommand reads a public key file and registers it in the archive
 * under a station name. TrailPushFailure, RecordAction and RecordOutput turn push and record
 * results into the messages and exit statuses mvlog prints.
 */
#include "mvlog_audit.h"

#include <QFileInfo>
#include <memory>

#include "archive/archive_store.h"
#include "archive/audit_trail.h"
#include "export/csv_export.h"
#include "mvlog_file_failure.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "recording/readings_hash.h"
#include "signing/file_signature.h"
#include "signing/station_key.h"

namespace {

// One phrase per chain fault, printed after the entry number. kNone has no phrase and gives an
// empty text.
QString FaultText(const ChainCheck& check) {
    switch (check.fault) {
        case ChainFault::kNone:
            break;
        case ChainFault::kNumber:
            return QStringLiteral("not numbered after the entry before it (one removed or moved)");
        case ChainFault::kEdited:
            return QStringLiteral("edited: its fields no longer give its hash");
        case ChainFault::kPrevious:
            return QStringLiteral("does not point to the entry before it (that one was changed)");
        case ChainFault::kSignature:
            return QStringLiteral("its signature does not fit it");
        case ChainFault::kUnknownKey:
            return QStringLiteral("signed with key %1, which this station does not know")
                .arg(EscapedText(check.keyId));
        case ChainFault::kUnsigned:
            return QStringLiteral(
                "unsigned where the station signs (after signed entries, or "
                "made after its first key was registered)");
    }
    return QString();
}

// An empty field prints as "-" so the tab-separated columns stay in place; other text is escaped
// onto one line.
QString OrDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : EscapedText(text);
}

int Fail(std::FILE* err, const QString& text) {
    MvlogWrite(err, QStringLiteral("mvlog: ") + text + QLatin1Char('\n'));
    return 1;
}

// --db names the archive; without it, this station's own trail.
ArchiveResult OpenTrail(const MvlogOptions& o, bool local, std::unique_ptr<ArchiveStore>& store,
                        ArchiveLocation& location) {
    // local chooses this station's own trail. Otherwise the URL comes from --db or its default,
    // and a URL that does not parse stops before any store is opened.
    if (local) {
        location = LocalTrailLocation();
    } else if (ArchiveResult r = ParseArchiveUrl(ChosenArchiveUrl(o.db), location); !r) {
        return r;
    }
    return OpenArchive(location, store);
}

// The signatures checked: how many, and each key with how many it signed ("-" for none).
QString CheckedKeys(const ChainCheck& check) {
    QStringList keys;
    for (const KeyUse& use : check.checked)
        keys << QStringLiteral("%1:%2").arg(EscapedText(use.keyId)).arg(use.entries);
    return QStringLiteral("%1\t%2")
        .arg(check.SignaturesChecked())
        .arg(keys.isEmpty() ? QStringLiteral("-") : keys.join(QLatin1Char(',')));
}

// Every station's chain is checked and printed, even after one fails. A fault gives a verdict
// naming the entry, a message on err and status 1, while the other stations still get their line.
int Verify(ArchiveStore& store, const ArchiveLocation& location, std::FILE* out, std::FILE* err) {
    std::vector<StationChainCheck> checks;
    if (const ArchiveResult r = CheckAuditTrail(store, location, checks); !r)
        return Fail(err, DescribeArchiveResult(r));
    int status = 0;
    for (const StationChainCheck& c : checks) {
        QString verdict;
        // When no key is known for the station, a chain passes on its numbers and hashes alone,
        // and the verdict says its signatures were not checked.
        if (c.check.fault == ChainFault::kNone) {
            verdict = c.keyKnown ? QStringLiteral("ok")
                                 : QStringLiteral("ok, no key known: signatures not checked");
        } else {
            verdict = QStringLiteral("entry %1: %2").arg(c.check.number).arg(FaultText(c.check));
            Fail(err, QStringLiteral("the audit trail of %1 does not fit at entry %2: %3")
                          .arg(EscapedText(c.station))
                          .arg(c.check.number)
                          .arg(FaultText(c.check)));
            status = 1;
        }
        MvlogWrite(out, QStringLiteral("%1\t%2\t%3\t%4\n")
                            .arg(EscapedText(c.station))
                            .arg(c.entries)
                            .arg(verdict, CheckedKeys(c.check)));
    }
    return status;
}

// --since and --logger narrow the query; without them, every entry in the store is listed.
int List(const MvlogOptions& o, ArchiveStore& store, std::FILE* out, std::FILE* err) {
    AuditQuery query;
    if (o.since) query.since = MakeLocalTime(*o.since);
    query.identity = o.logger;
    std::vector<AuditEntry> entries;
    if (const ArchiveResult r = store.AuditEntries(query, entries); !r)
        return Fail(err, DescribeArchiveResult(r));
    // Oldest first across stations; each station's own order is its numbers.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AuditEntry& a, const AuditEntry& b) { return a.time < b.time; });
    for (const AuditEntry& e : entries) {
        // Eight fields: number, time, station, user and action, then identity, details and file
        // hash. The last three print "-" when empty.
        const QStringList fields{QString::number(e.number), IsoLocalTime(e.time),
                                 EscapedText(e.station),    EscapedText(e.user),
                                 AuditActionWord(e.action), OrDash(e.identity),
                                 OrDash(e.details),         OrDash(e.fileSha256)};
        MvlogWrite(out, fields.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    }
    return 0;
}

}  // namespace

int AuditCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    std::unique_ptr<ArchiveStore> store;
    ArchiveLocation location;
    // Without --db the local trail is read; with it, the archive.
    if (const ArchiveResult r = OpenTrail(o, !o.db, store, location); !r)
        return Fail(err, DescribeArchiveResult(r));
    const int status =
        o.verifyTrail ? Verify(*store, location, out, err) : List(o, *store, out, err);
    std::fflush(out);
    return std::ferror(out) ? 1 : status;
}

int KeyRegisterCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    // value(1) gives an empty path rather than failing when no file was named.
    const QString path = o.files.value(1);
    RegisteredKey key;
    // The key is registered under --station, trimmed, or else under this station's own name.
    key.station = o.station.isEmpty() ? StationName() : o.station.trimmed();
    // A missing file and an unreadable one are reported apart. Any other load failure is reported
    // as the file not being a minisign public key.
    if (const StationKeyResult r = LoadPublicKey(path, key.key); !r.ok()) {
        if (r.problem == StationKeyProblem::kMissing)
            return Fail(err, QStringLiteral("%1: no such file").arg(path));
        if (r.problem == StationKeyProblem::kUnreadable)
            return Fail(err,
                        QStringLiteral("%1: cannot be read: %2").arg(path, r.status.Describe()));
        return Fail(err, QStringLiteral("%1 is not a minisign public key").arg(path));
    }
    std::unique_ptr<ArchiveStore> store;
    ArchiveLocation location;
    // Keys always go to the archive (--db or its default), never to the local trail. The store is
    // asked to register only when it opened.
    ArchiveResult r = OpenTrail(o, false, store, location);
    if (r) r = store->RegisterStationKey(key);
    if (!r) return Fail(err, DescribeArchiveResult(r));
    MvlogWrite(out,
               QStringLiteral("%1\t%2\n").arg(EscapedText(key.station), KeyIdText(key.key.id)));
    std::fflush(out);
    return std::ferror(out) ? 1 : 0;
}

// A plain failure carries just the archive's reason. A divergence names the entry number where the
// chains part, shows each side's hash with its key when one is given, and says nothing of the
// station was pushed.
QString TrailPushFailure(const TrailPush& push) {
    if (!push.divergence)
        return QStringLiteral("the audit trail was not pushed: ") +
               DescribeArchiveResult(push.result);
    const TrailDivergence& d = *push.divergence;
    const auto keyed = [](const QString& hash, const QString& key) {
        return key.isEmpty() ? hash : QStringLiteral("%1 (key %2)").arg(hash, EscapedText(key));
    };
    const QString ours =
        d.localHash.isEmpty() ? QStringLiteral("no such entry") : keyed(d.localHash, d.localKeyId);
    const QString theirs =
        d.archiveHash.isEmpty()
            ? QStringLiteral("no such entry in the archive")
            : QStringLiteral("in the archive %1").arg(keyed(d.archiveHash, d.archiveKeyId));
    return QStringLiteral(
               "the audit trail of station %1 is not the archive's chain of that name at entry "
               "%2: here %3, %4; nothing of %1 was pushed. Another computer (or an earlier "
               "installation) used the name: name this station anew with MOLVANE_STATION, or "
               "have the archive's owner retire the old chain")
        .arg(EscapedText(d.station))
        .arg(d.number)
        .arg(ours, theirs);
}

// On success the recorded entry goes back to the caller. On failure the reason, with the trail's
// path, goes to err and nothing comes back.
std::optional<AuditEntry> RecordAction(const AuditRecord& record, std::FILE* err) {
    const AuditRecorded recorded = RecordAudit(record);
    if (recorded.result) return recorded.entry;
    Fail(err, QStringLiteral("not recorded in the audit trail (%1): %2")
                  .arg(LocalTrailPath(), DescribeArchiveResult(recorded.result)));
    return std::nullopt;
}

int RecordOutput(const AuditRecord& record, const StationKeyPair* key, std::FILE* err,
                 std::optional<AuditEntry>* made) {
    // made gets the entry only when it was recorded; otherwise it is left as the caller set it.
    const WrittenFileOutcome outcome = RecordWrittenFile(record, key);
    if (made && outcome.audit.result) *made = outcome.audit.entry;
    int status = 0;
    // An audit failure is reported and sets status 1, but the signature outcome is still reported
    // after it.
    if (!outcome.audit.result) {
        Fail(err,
             QStringLiteral("%1 was written but not recorded in the audit trail (%2): %3")
                 .arg(record.file, LocalTrailPath(), DescribeArchiveResult(outcome.audit.result)));
        status = 1;
    }
    // Without a key no signature was asked for, so the audit outcome alone decides the status.
    if (!key) return status;
    // A failed signature returns 1 at once, with the message given for the signature file's path.
    // A signature that was made is announced by its file name on err, not on out.
    if (!outcome.signature) {
        MvlogWrite(err, MvlogFileFailure(SignaturePath(record.file), outcome.signature,
                                         FileAccess::kWrite));
        return 1;
    }
    MvlogWrite(
        err, QStringLiteral("Signed: %1\n").arg(QFileInfo(SignaturePath(record.file)).fileName()));
    return status;
}
