// The audit chain: an edited entry, a removed one and a reordered pair are each found at the
// first entry that does not fit, signed or not.
#include "audit/audit_chain.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

std::vector<AuditEntry> Chain(int count, const StationKeyPair* key) {
    std::vector<AuditEntry> entries;
    for (int i = 0; i < count; ++i) {
        AuditEntry e;
        e.time = 1781258400 + i * 60;
        e.station = QStringLiteral("desk-1");
        e.user = QStringLiteral("pharmacist");
        e.action = i % 2 ? AuditAction::kExport : AuditAction::kDownload;
        e.identity = QStringLiteral("U2500012345");
        e.details = QStringLiteral("readings 2880, file trip %1.mvrd").arg(i);
        e.fileSha256 = QString(64, QLatin1Char('a' + i % 6));
        entries.push_back(NextEntry(entries.empty() ? nullptr : &entries.back(), e, key));
    }
    return entries;
}

TEST(AuditChain, FaultsAreFoundWhereTheyAre) {
    StationKeyPair key;
    ASSERT_TRUE(MakeKeyPair(key));
    for (const bool signed_ : {false, true}) {
        SCOPED_TRACE(signed_ ? "signed" : "unsigned");
        const StationKeyPair* k = signed_ ? &key : nullptr;
        const std::vector<StationPublicKey> pub =
            signed_ ? std::vector{key.pub} : std::vector<StationPublicKey>{};
        const std::vector<AuditEntry> whole = Chain(6, k);
        EXPECT_EQ(CheckChain(whole, pub).fault, ChainFault::kNone);
        EXPECT_EQ(whole[0].previousHash, ChainStart());
        EXPECT_EQ(whole[3].previousHash, EntryHash(whole[2]));

        const struct {
            const char* what;
            std::function<void(std::vector<AuditEntry>&)> change;
            ChainFault fault;
            qint64 number;
        } cases[] = {
            {"details of 3 edited", [](auto& c) { c[2].details = QStringLiteral("readings 10"); },
             ChainFault::kEdited, 3},
            // Edited with its stored hash made again: the next entry no longer points to it,
            // and a signature no longer fits it.
            {"details of 3 edited, hash made again",
             [](auto& c) {
                 c[2].details = QStringLiteral("readings 10");
                 c[2].hash = EntryHash(c[2]);
             },
             signed_ ? ChainFault::kSignature : ChainFault::kPrevious, signed_ ? 3 : 4},
            {"entry 4 removed", [](auto& c) { c.erase(c.begin() + 3); }, ChainFault::kNumber, 5},
            {"entries 2 and 3 swapped", [](auto& c) { std::swap(c[1], c[2]); }, ChainFault::kNumber,
             3},
            {"first removed", [](auto& c) { c.erase(c.begin()); }, ChainFault::kNumber, 2},
        };
        for (const auto& c : cases) {
            std::vector<AuditEntry> chain = whole;
            c.change(chain);
            const ChainCheck check = CheckChain(chain, pub);
            EXPECT_EQ(check.fault, c.fault) << c.what;
            EXPECT_EQ(check.number, c.number) << c.what;
        }
    }
    // With the station's key known, entries before its first signed one may be unsigned (made
    // before it had a key); one after may not, and each signature must be the key's.
    std::vector<AuditEntry> mixed = Chain(2, nullptr);
    for (const AuditAction action : {AuditAction::kPrint, AuditAction::kStop}) {
        AuditEntry e;
        e.action = action;
        mixed.push_back(NextEntry(&mixed.back(), e, &key));
    }
    EXPECT_EQ(CheckChain(mixed, {key.pub}).fault, ChainFault::kNone);
    AuditEntry late;
    mixed.push_back(NextEntry(&mixed.back(), late, nullptr));
    EXPECT_EQ(CheckChain(mixed, {key.pub}).fault, ChainFault::kUnsigned);
    EXPECT_EQ(CheckChain(mixed, {key.pub}).number, 5);
    StationKeyPair other;
    ASSERT_TRUE(MakeKeyPair(other));
    EXPECT_EQ(CheckChain(Chain(2, &other), {key.pub}).fault, ChainFault::kSignature);
    // A station that had two keys: each entry is checked with the key its id names.
    std::vector<AuditEntry> rotated = Chain(2, &other);
    rotated.push_back(NextEntry(&rotated.back(), late, &key));
    EXPECT_EQ(CheckChain(rotated, {key.pub, other.pub}).fault, ChainFault::kNone);
}

TEST(AuditChain, ActionWordsReadBack) {
    for (int i = 0; i <= int(AuditAction::kImport); ++i) {
        const auto action = AuditAction(i);
        EXPECT_EQ(AuditActionOfWord(AuditActionWord(action)), action);
    }
    EXPECT_FALSE(AuditActionOfWord(QStringLiteral("erase")));
}

}  // namespace
