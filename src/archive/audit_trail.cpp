#include "archive/audit_trail.h"

#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <memory>
#include <vector>

#include "archive/archive_store.h"
#include "platform/same_file.h"
#include "recording/recording.h"
#include "session/kept_downloads.h"
#include "signing/file_signature.h"
#include "signing/station_key.h"

namespace {

// The file's SHA-256 as it is on disk; empty when it cannot be read.
QString FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return QString();
    return QString::fromLatin1(hash.result().toHex());
}

bool SameFile(const QString& a, const QString& b) {
    return IsSameFile(a, b) || QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

QString LocalTrailPath() {
    return DataFolder() + QStringLiteral("/archive.sqlite");
}

ArchiveLocation LocalTrailLocation() {
    return {ArchiveLocation::Engine::kSqlite, LocalTrailPath()};
}

QString OperatingSystemUser() {
    // The account the process runs as, not what the environment claims. getpwuid_r: entries
    // are recorded from several threads at once, and getpwuid's answer is one shared buffer.
    const uid_t uid = geteuid();
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(suggested > 0 ? suggested : 16384));
    passwd entry{};
    passwd* account = nullptr;
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &account) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (account && account->pw_name) return QString::fromLocal8Bit(account->pw_name);
    return QStringLiteral("uid %1").arg(uid);
}

QString DownloadAuditDetails(const CRecording& recording, bool partial) {
    return QStringLiteral("readings %1").arg(recording.m_count) +
           (partial ? QStringLiteral(", partial") : QString());
}

QString ClockAuditDetails() {
    return QStringLiteral("set to the computer's clock, %1")
        .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
}

AuditRecorded RecordAudit(const AuditRecord& record) {
    AuditRecorded recorded;
    AuditEntry draft;
    draft.time = QDateTime::currentSecsSinceEpoch();
    draft.station = StationName();
    draft.user = OperatingSystemUser();
    draft.action = record.action;
    draft.identity = record.identity;
    draft.details = record.details;
    if (!record.file.isEmpty()) draft.fileSha256 = FileSha256(record.file);

    // Entries are signed whenever the station has a usable key; one it cannot use leaves them
    // unsigned, which a check with the registered key then shows.
    StationKeyPair key;
    const bool signing = LoadStationKey(StationKeyPath(), key).ok();

    std::unique_ptr<ArchiveStore> store;
    recorded.result = OpenArchive(LocalTrailLocation(), store);
    if (recorded.result)
        recorded.result = store->AppendAudit(draft, signing ? &key : nullptr, recorded.entry);
    return recorded;
}

Status SignWithTrailHead(const QString& file, const QString& identity, const AuditEntry* head,
                         const StationKeyPair& key) {
    return SignWrittenFile(
        file, SignatureComment(identity, StationName(), 0, head ? AuditHeadText(*head) : QString()),
        key);
}

WrittenFileOutcome RecordWrittenFile(const AuditRecord& record, const StationKeyPair* signingKey) {
    WrittenFileOutcome outcome;
    outcome.audit = RecordAudit(record);
    if (!signingKey) return outcome;
    outcome.signature =
        SignWithTrailHead(record.file, record.identity,
                          outcome.audit.result ? &outcome.audit.entry : nullptr, *signingKey);
    return outcome;
}

ArchiveResult PushAuditTrail(ArchiveStore& target, const ArchiveLocation& where) {
    if (where.engine == ArchiveLocation::Engine::kSqlite &&
        SameFile(where.target, LocalTrailPath()))
        return ArchiveResult::Ok();
    const QString station = StationName();
    qint64 held = 0;
    if (ArchiveResult r = target.LastAuditNumber(station, held); !r) return r;
    std::unique_ptr<ArchiveStore> local;
    if (ArchiveResult r = OpenArchive(LocalTrailLocation(), local); !r) return r;
    AuditQuery query;
    query.station = station;
    query.afterNumber = held;
    std::vector<AuditEntry> entries;
    if (ArchiveResult r = local->AuditEntries(query, entries); !r) return r;
    if (entries.empty()) return ArchiveResult::Ok();
    return target.AddAuditEntries(entries);
}

ArchiveResult CheckAuditTrail(ArchiveStore& store, std::vector<StationChainCheck>& checks) {
    checks.clear();
    std::vector<RegisteredKey> registered;
    if (ArchiveResult r = store.StationKeys(registered); !r) return r;
    // This station's own public key counts as known for its own chain.
    const QString here = StationName();
    StationPublicKey own;
    const bool ownKey = LoadPublicKey(StationPublicKeyPath(), own).ok();
    std::vector<AuditEntry> entries;
    if (ArchiveResult r = store.AuditEntries(AuditQuery{}, entries); !r) return r;
    auto begin = entries.begin();
    while (begin != entries.end()) {
        auto end = begin;
        while (end != entries.end() && end->station == begin->station) ++end;
        std::vector<StationPublicKey> keys;
        for (const RegisteredKey& k : registered)
            if (k.station == begin->station) keys.push_back(k.key);
        if (ownKey && begin->station == here) keys.push_back(own);
        StationChainCheck check;
        check.station = begin->station;
        check.entries = end - begin;
        check.keyKnown = !keys.empty();
        check.check = CheckChain(std::vector<AuditEntry>(begin, end), keys);
        checks.push_back(check);
        begin = end;
    }
    return ArchiveResult::Ok();
}
