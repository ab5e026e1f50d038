#include "archive/audit_trail.h"

#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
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

namespace {

// A station's last entry in an archive; none when it has none there.
ArchiveResult HeadEntry(ArchiveStore& store, const QString& station,
                        std::optional<AuditEntry>& head) {
    head.reset();
    qint64 last = 0;
    if (ArchiveResult r = store.LastAuditNumber(station, last); !r || last == 0) return r;
    AuditQuery query;
    query.station = station;
    query.afterNumber = last - 1;
    std::vector<AuditEntry> entries;
    if (ArchiveResult r = store.AuditEntries(query, entries); !r) return r;
    if (!entries.empty()) head = entries.front();
    return ArchiveResult::Ok();
}

// Where a station's trail is begun anew (a reinstall, another computer of the same name), it
// continues the chain the shared archive holds for that name, so the two never hold two
// different entries of one number. An archive that cannot be reached now leaves the trail
// beginning at 1; the push then refuses if the archive knew the name.
std::optional<AuditEntry> SharedHead(const QString& station, ArchiveStore* shared) {
    std::unique_ptr<ArchiveStore> opened;
    if (!shared) {
        ArchiveLocation location;
        if (!ParseArchiveUrl(ChosenArchiveUrl(std::nullopt), location)) return std::nullopt;
        if (location.engine == ArchiveLocation::Engine::kSqlite &&
            SameFile(location.target, LocalTrailPath()))
            return std::nullopt;
        if (!OpenArchive(location, opened)) return std::nullopt;
        shared = opened.get();
    }
    std::optional<AuditEntry> head;
    if (!HeadEntry(*shared, station, head)) return std::nullopt;
    return head;
}

}  // namespace

AuditRecorded RecordAudit(const AuditRecord& record, ArchiveStore* shared) {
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
    qint64 held = 0;
    if (recorded.result) recorded.result = store->LastAuditNumber(draft.station, held);
    if (!recorded.result) return recorded;
    const std::optional<AuditEntry> continues =
        held == 0 ? SharedHead(draft.station, shared) : std::nullopt;
    recorded.result = store->AppendAudit(draft, signing ? &key : nullptr, recorded.entry,
                                         continues ? &*continues : nullptr);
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

TrailPush PushAuditTrail(ArchiveStore& target, const ArchiveLocation& where) {
    TrailPush push;
    if (where.engine == ArchiveLocation::Engine::kSqlite &&
        SameFile(where.target, LocalTrailPath()))
        return push;
    const QString station = StationName();
    qint64 held = 0;
    if (push.result = target.LastAuditNumber(station, held); !push.result) return push;
    std::unique_ptr<ArchiveStore> local;
    if (push.result = OpenArchive(LocalTrailLocation(), local); !push.result) return push;
    AuditQuery query;
    query.station = station;
    std::vector<AuditEntry> entries;
    if (push.result = local->AuditEntries(query, entries); !push.result) return push;
    if (entries.empty()) return push;

    // Both must hold the same chain where they meet: the archive's entry `at` (its head, or the
    // trail's last when the trail is shorter) against this trail's. This trail knows its own
    // entries and, just before its first, the hash its first points to.
    const qint64 first = entries.front().number;
    const qint64 at = std::min(held, entries.back().number);
    TrailDivergence d;
    d.station = station;
    d.number = std::max(at, first - 1);
    if (at >= first) {
        // By number: a trail with an entry removed has gaps (the hash left empty then differs).
        const auto own = std::find_if(entries.begin(), entries.end(),
                                      [at](const AuditEntry& e) { return e.number == at; });
        if (own != entries.end()) {
            d.localHash = own->hash;
            d.localKeyId = own->keyId;
        }
    } else {
        d.localHash = first == 1 ? ChainStart() : entries.front().previousHash;
    }
    bool archiveHas = d.number == 0;
    if (d.number == 0) {
        d.archiveHash = ChainStart();
    } else if (d.number <= held) {
        AuditQuery one;
        one.station = station;
        one.afterNumber = d.number - 1;
        std::vector<AuditEntry> theirs;
        if (push.result = target.AuditEntries(one, theirs); !push.result) return push;
        if (!theirs.empty() && theirs.front().number == d.number) {
            archiveHas = true;
            d.archiveHash = theirs.front().hash;
            d.archiveKeyId = theirs.front().keyId;
        }
    }
    const bool keysDiffer = at >= first && archiveHas && d.localKeyId != d.archiveKeyId;
    if (!archiveHas || d.localHash != d.archiveHash || keysDiffer) {
        push.divergence = d;
        return push;
    }
    std::vector<AuditEntry> fresh;
    for (const AuditEntry& e : entries)
        if (e.number > held) fresh.push_back(e);
    if (!fresh.empty()) push.result = target.AddAuditEntries(fresh);
    return push;
}

ArchiveResult CheckAuditTrail(ArchiveStore& store, const ArchiveLocation& where,
                              std::vector<StationChainCheck>& checks) {
    checks.clear();
    std::vector<RegisteredKey> registered;
    if (ArchiveResult r = store.StationKeys(registered); !r) return r;
    // This station's own public keys, the present and the earlier ones, count as known for its
    // own chain.
    const QString here = StationName();
    const std::vector<StationPublicKey> own = StationKnownKeys();
    // This station's own trail may have begun after the shared archive's head.
    const bool localTrail = where.engine == ArchiveLocation::Engine::kSqlite &&
                            SameFile(where.target, LocalTrailPath());
    std::vector<AuditEntry> entries;
    if (ArchiveResult r = store.AuditEntries(AuditQuery{}, entries); !r) return r;
    auto begin = entries.begin();
    while (begin != entries.end()) {
        auto end = begin;
        while (end != entries.end() && end->station == begin->station) ++end;
        ChainRules rules;
        rules.mayContinue = localTrail;
        for (const RegisteredKey& k : registered) {
            if (k.station != begin->station) continue;
            rules.keys.push_back(k.key);
            if (!rules.signedFrom || k.registeredAt < *rules.signedFrom)
                rules.signedFrom = k.registeredAt;
        }
        if (begin->station == here) rules.keys.insert(rules.keys.end(), own.begin(), own.end());
        StationChainCheck check;
        check.station = begin->station;
        check.entries = end - begin;
        check.keyKnown = !rules.keys.empty();
        check.check = CheckChain(std::vector<AuditEntry>(begin, end), rules);
        checks.push_back(check);
        begin = end;
    }
    return ArchiveResult::Ok();
}
