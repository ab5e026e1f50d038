#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "signing/minisign.h"

// The audit trail's entries and their chain: each entry holds the SHA-256 of the one before it
// (numbered per station from 1), and is signed with the station's key when there is one. The
// chain makes an edit, a removal or a reordering evident; it does not prevent them (whoever can
// read the station's key can rewrite and sign the chain again, which is why stations push their
// chains to the shared archive). Widget-free, storage-free.

// What was done.
enum class AuditAction { kDownload, kConfigure, kStop, kClock, kExport, kPrint, kReport, kImport };

// The action's word in the trail: download, configure, stop, clock, export, print, report,
// import.
QString AuditActionWord(AuditAction action);
std::optional<AuditAction> AuditActionOfWord(const QString& word);

struct AuditEntry {
    qint64 number = 0;  // from 1, per station
    qint64 time = 0;    // seconds since the epoch
    QString station;
    QString user;  // the operating-system user
    AuditAction action = AuditAction::kDownload;
    QString identity;      // the logger's; empty when none
    QString details;       // what the action's record held: fields, file name, counts
    QString fileSha256;    // the file written or read; empty when none
    QString previousHash;  // the entry before's EntryHash; 64 zeros for the first
    QString keyId;         // empty when unsigned
    QByteArray signature;  // Ed25519 over the entry's hash, when signed
    QString hash;          // EntryHash as stored with the entry
};

// What an action tells the trail; the time, the station, the user and the chain are added
// when it is recorded.
struct AuditRecord {
    AuditAction action = AuditAction::kDownload;
    QString identity;  // the logger's; empty when none
    QString details;
    QString file;  // the file written or read, hashed when recorded; empty when none
};

// The chain's head as a signature's trusted comment carries it: "audit N HASH".
QString AuditHeadText(const AuditEntry& entry);

// The hash every entry before the first points to.
QString ChainStart();

// The entry's canonical bytes (every field but the signature, tab-separated, escaped as mvlog
// escapes texts) and their SHA-256, 64 lower-case hex digits.
QByteArray EntryBytes(const AuditEntry& entry);
QString EntryHash(const AuditEntry& entry);

// The next entry after `last` (none: the station's first), signed when a key is given.
AuditEntry NextEntry(const AuditEntry* last, AuditEntry entry, const StationKeyPair* key);

enum class ChainFault {
    kNone,
    kNumber,      // not the number after the one before (a removed or reordered entry)
    kEdited,      // its fields no longer give the hash stored with it
    kPrevious,    // does not point to the entry before (an entry before it was changed)
    kSignature,   // a signature that does not fit the entry (the entry itself was changed)
    kUnknownKey,  // signed with a key the station is not known to have had
    kUnsigned,    // unsigned where the station's entries must be signed
};

// How many of a station's entries one of its keys signed, as checked.
struct KeyUse {
    QString keyId;
    qint64 entries = 0;
};

struct ChainCheck {
    ChainFault fault = ChainFault::kNone;
    qint64 number = 0;  // the first entry that does not fit
    QString keyId;      // kUnknownKey: the key that entry names
    // The signatures checked before the first fault (or all), per key in the order first met.
    std::vector<KeyUse> checked;
    qint64 SignaturesChecked() const;
};

// What a station's chain is checked against.
struct ChainRules {
    ChainRules() = default;
    // A station's keys alone, or with the time its first key was registered.
    ChainRules(std::vector<StationPublicKey> stationKeys,
               std::optional<qint64> firstRegistered = std::nullopt)
        : keys(std::move(stationKeys)), signedFrom(firstRegistered) {}

    // The station's public keys (a station may have had more than one); none: signatures are
    // not checked.
    std::vector<StationPublicKey> keys;
    // Entries made from then on (seconds since the epoch) must be signed: when the archive's
    // owner registered the station's first key.
    std::optional<qint64> signedFrom;
    // The first entry may continue a chain kept elsewhere (a trail begun anew after the shared
    // archive's head): its number and the hash it points to are not checked.
    bool mayContinue = false;
};

// Checks one station's entries in the order stored (by number). With the station's keys, every
// signature must fit the key its id names, and an entry may go unsigned only before the
// station's first signed one and before `signedFrom`: an unsigned entry after them is not the
// station's work as far as anyone can tell.
ChainCheck CheckChain(const std::vector<AuditEntry>& entries, const ChainRules& rules);
