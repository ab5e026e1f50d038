#pragma once

#include <QString>
#include <cstdio>
#include <optional>

#include "audit/audit_chain.h"
#include "signing/minisign.h"

struct MvlogOptions;
struct TrailPush;

// mvlog audit [--since ...] [--logger ...] [--db URL] | audit --verify [--db URL].
int AuditCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err);
// mvlog key register FILE.pub [--station NAME] [--db URL].
int KeyRegisterCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err);

// Why this station's trail was not pushed, in one line without "mvlog: "; a divergence names
// the station, the entry's number, both hashes and what an operator does.
QString TrailPushFailure(const TrailPush& push);

// An action's entry in this station's audit trail; none (said on err) when it could not be
// recorded.
std::optional<AuditEntry> RecordAction(const AuditRecord& record, std::FILE* err);

// After a file was written: its entry in the audit trail, then its signature beside it when a
// key is given, the trusted comment carrying the trail's head (its entry into `made` where
// given; none, and no head, when the trail could not be written). Returns the exit status: 1
// when either failed (the file stays written).
int RecordOutput(const AuditRecord& record, const StationKeyPair* key, std::FILE* err,
                 std::optional<AuditEntry>* made = nullptr);
