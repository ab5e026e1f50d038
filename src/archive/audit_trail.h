#pragma once

#include <QString>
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
// file is hashed as it is now.
AuditRecorded RecordAudit(const AuditRecord& record);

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

// Pushes the entries of this station's trail that `target` does not hold yet; nothing when
// `target` is the local archive itself.
ArchiveResult PushAuditTrail(ArchiveStore& target, const ArchiveLocation& where);

// Each station's chain in the archive checked with its registered keys (and, for this
// station, its own public key): one result per station, in the stations' order.
struct StationChainCheck {
    QString station;
    qint64 entries = 0;
    ChainCheck check;
    bool keyKnown = false;
};
ArchiveResult CheckAuditTrail(ArchiveStore& store, std::vector<StationChainCheck>& checks);
