/*
 * Defines the audit chain's rules: turning actions into words and back, building an entry's
 * canonical bytes and their SHA-256, making the next entry and checking a chain. NextEntry links
 * each entry to the previous one's hash, signs the raw digest when given a key and stores the hex
 * digest; CheckChain recomputes the same values and stops at the first mismatch.
 */
#include "audit/audit_chain.h"

#include <QCryptographicHash>
#include <QStringList>
#include <algorithm>
#include <iterator>

#include "recording/readings_hash.h"

namespace {

// Indexed by int(AuditAction), so the order must match the enum's; the words are written into
// EntryBytes and therefore into every hash.
constexpr const char* kWords[] = {"download", "configure", "stop",   "clock",
                                  "export",   "print",     "report", "import"};

// The raw 32-byte digest is what signatures are made and verified over; EntryHash is its hex form.
QByteArray HashBytes(const AuditEntry& entry) {
    return QCryptographicHash::hash(EntryBytes(entry), QCryptographicHash::Sha256);
}

}  // namespace

QString AuditActionWord(AuditAction action) {
    return QString::fromLatin1(kWords[int(action)]);
}

std::optional<AuditAction> AuditActionOfWord(const QString& word) {
    for (int i = 0; i < int(std::size(kWords)); ++i)
        if (word == QLatin1String(kWords[i])) return AuditAction(i);
    return std::nullopt;
}

QString AuditHeadText(const AuditEntry& entry) {
    return QStringLiteral("audit %1 %2").arg(entry.number).arg(entry.hash);
}

QString ChainStart() {
    // Same length as a hex SHA-256, so the first entry's previousHash has the usual form.
    return QString(64, QLatin1Char('0'));
}

QByteArray EntryBytes(const AuditEntry& e) {
    const QStringList fields{QString::number(e.number),
                             QString::number(e.time),
                             EscapedText(e.station),
                             EscapedText(e.user),
                             AuditActionWord(e.action),
                             EscapedText(e.identity),
                             EscapedText(e.details),
                             e.fileSha256,
                             e.previousHash,
                             e.keyId};
    // The hash and signature are left out; previousHash is included, which ties each entry's hash
    // to the whole chain before it.
    return fields.join(QLatin1Char('\t')).toUtf8() + '\n';
}

QString EntryHash(const AuditEntry& entry) {
    return QString::fromLatin1(HashBytes(entry).toHex());
}

// keyId is part of the hashed bytes, so it is set before signing and the hash is taken after. For
// example, after entry 7 this gives number 8 pointing at entry 7's hash.
AuditEntry NextEntry(const AuditEntry* last, AuditEntry entry, const StationKeyPair* key) {
    entry.number = last ? last->number + 1 : 1;
    entry.previousHash = last ? EntryHash(*last) : ChainStart();
    entry.keyId = key ? KeyIdText(key->pub.id) : QString();
    entry.signature.clear();
    if (key) entry.signature = SignMessage(HashBytes(entry), *key);
    entry.hash = EntryHash(entry);
    return entry;
}

qint64 ChainCheck::SignaturesChecked() const {
    qint64 total = 0;
    for (const KeyUse& use : checked) total += use.entries;
    return total;
}

ChainCheck CheckChain(const std::vector<AuditEntry>& entries, const ChainRules& rules) {
    ChainCheck check;
    const AuditEntry* before = nullptr;
    bool signedBefore = false;
    for (const AuditEntry& e : entries) {
        const auto fault = [&e, &check](ChainFault f) {
            check.fault = f;
            check.number = e.number;
            return check;
        };
        // Only the first entry may continue, and only when the rules allow it; for that entry the
        // number and previous hash are skipped, while its own hash and signature are still
        // checked.
        const bool continues = !before && rules.mayContinue;
        if (!continues && e.number != (before ? before->number + 1 : 1))
            return fault(ChainFault::kNumber);
        if (e.hash != EntryHash(e)) return fault(ChainFault::kEdited);
        if (!continues && e.previousHash != (before ? EntryHash(*before) : ChainStart()))
            return fault(ChainFault::kPrevious);
        if (!rules.keys.empty()) {
            // Once any signed entry has been seen, every later one must be signed as well.
            if (e.signature.isEmpty()) {
                if (signedBefore || (rules.signedFrom && e.time >= *rules.signedFrom))
                    return fault(ChainFault::kUnsigned);
            } else {
                const auto key =
                    std::find_if(rules.keys.begin(), rules.keys.end(),
                                 [&e](const auto& k) { return KeyIdText(k.id) == e.keyId; });
                if (key == rules.keys.end()) {
                    check.keyId = e.keyId;
                    return fault(ChainFault::kUnknownKey);
                }
                if (!VerifyMessage(e.signature, HashBytes(e), *key))
                    return fault(ChainFault::kSignature);
                signedBefore = true;
                auto use = std::find_if(check.checked.begin(), check.checked.end(),
                                        [&e](const KeyUse& u) { return u.keyId == e.keyId; });
                if (use == check.checked.end())
                    use = check.checked.insert(check.checked.end(), KeyUse{e.keyId, 0});
                ++use->entries;
            }
        }
        // Entries are checked in the vector's order, so they must come sorted by number.
        before = &e;
    }
    return check;
}
