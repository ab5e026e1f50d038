#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "archive/archive_location.h"
#include "archive/archive_result.h"
#include "audit/audit_chain.h"
#include "platform/status.h"

class ArchiveStore;
class CRecording;

// This station's audit trail: kept in its local archive, the default archive file
// ($XDG_DATA_HOME/molvane-velquist/archive.sqlite) whatever archive the downloads go to, and
// pushed from there to a shared archive on import and sync. Blocking: the window calls these
// off its thread.

QString LocalTrailPath();
ArchiveLocation LocalTrailLocation();

// The operating-system user this program runs as.
QString OperatingSystemUser();

struct AuditRecorded {
    ArchiveResult result;
    AuditEntry entry;  // as stored, when result is ok
};

// Appends the action to this station's trail, signed with the station key when the station
// has a usable one (an unusable key leaves the entry unsigned; it is still recorded). A named
// file is hashed as it is now. A trail that holds nothing of this station yet continues the
// station's chain in the shared archive (`shared`, else the archive downloads go to) after its
// head, so a station installed anew never numbers from 1 again what the archive holds.
AuditRecorded RecordAudit(const AuditRecord& record, ArchiveStore* shared = nullptr);

// A download's details in the trail: "readings N", and ", partial" when it was cut short.
QString DownloadAuditDetails(const CRecording& recording, bool partial);

// Calibration Time's details: the computer's clock the logger was set to.
QString ClockAuditDetails();

// A written file's signature beside it, its trusted comment naming the logger, the station,
// the time and `head` as the trail's head (left out without one).
Status SignWithTrailHead(const QString& file, const QString& identity, const AuditEntry* head,
                         const StationKeyPair& key);

// After a file was written: its entry in the trail, then, with a key, its signature beside it,
// the trusted comment naming the logger, the station, the time and the trail's head (the
// entry just made; left out when the trail could not be written).
struct WrittenFileOutcome {
    AuditRecorded audit;
    Status signature;  // ok when not asked to sign
};
WrittenFileOutcome RecordWrittenFile(const AuditRecord& record, const StationKeyPair* signingKey);

// Where this station's trail and the archive's chain of the same station name hold different
// entries of one number: a station installed anew, or two computers of one name.
struct TrailDivergence {
    QString station;
    qint64 number = 0;
    QString localHash, archiveHash;  // archiveHash empty: the archive has no such entry
    QString localKeyId, archiveKeyId;
};

struct TrailPush {
    ArchiveResult result;
    std::optional<TrailDivergence> divergence;  // refused: nothing of the station was pushed
    bool ok() const { return result.ok() && !divergence; }
};

// Pushes the entries of this station's trail that `target` does not hold yet, after checking
// that the archive's chain of this station's name is this trail's where they meet (the
// archive's head against this trail's entry of that number); nothing when `target` is the
// local archive itself.
TrailPush PushAuditTrail(ArchiveStore& target, const ArchiveLocation& where);

// Each station's chain in the archive checked with its registered keys (and, for this
// station, its own public keys, the earlier ones too); entries after the registration of a
// station's first key must be signed. `where` is the archive's location: this station's own
// trail may begin after entry 1 (continuing the shared archive's chain). One result per
// station, in the stations' order.
struct StationChainCheck {
    QString station;
    qint64 entries = 0;
    ChainCheck check;
    bool keyKnown = false;
};
ArchiveResult CheckAuditTrail(ArchiveStore& store, const ArchiveLocation& where,
                              std::vector<StationChainCheck>& checks);
