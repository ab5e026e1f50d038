// The audit chain: an edited entry, a removed one and a reordered pair are each found at the
// first entry that does not fit, signed or not.
#include "audit/audit_chain.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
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
        const ChainRules pub{signed_ ? std::vector{key.pub} : std::vector<StationPublicKey>{}};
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
    const ChainRules known{{key.pub}};
    EXPECT_EQ(CheckChain(mixed, known).fault, ChainFault::kNone);
    AuditEntry late;
    mixed.push_back(NextEntry(&mixed.back(), late, nullptr));
    EXPECT_EQ(CheckChain(mixed, known).fault, ChainFault::kUnsigned);
    EXPECT_EQ(CheckChain(mixed, known).number, 5);
    // A key the station is not known to have had is told apart from a signature that does not
    // fit its key.
    StationKeyPair other;
    ASSERT_TRUE(MakeKeyPair(other));
    const ChainCheck unknown = CheckChain(Chain(2, &other), known);
    EXPECT_EQ(unknown.fault, ChainFault::kUnknownKey);
    EXPECT_EQ(unknown.number, 1);
    EXPECT_EQ(unknown.keyId, KeyIdText(other.pub.id));
    std::vector<AuditEntry> forged = Chain(1, &other);
    forged[0].keyId = KeyIdText(key.pub.id);
    forged[0].hash = EntryHash(forged[0]);
    EXPECT_EQ(CheckChain(forged, known).fault, ChainFault::kSignature);
    // A station that had two keys: each entry is checked with the key its id names, and the
    // check says how many each signed.
    std::vector<AuditEntry> rotated = Chain(2, &other);
    rotated.push_back(NextEntry(&rotated.back(), late, &key));
    const ChainCheck both = CheckChain(rotated, {{key.pub, other.pub}});
    EXPECT_EQ(both.fault, ChainFault::kNone);
    ASSERT_EQ(both.checked.size(), 2u);
    EXPECT_EQ(both.checked[0].keyId, KeyIdText(other.pub.id));
    EXPECT_EQ(both.checked[0].entries, 2);
    EXPECT_EQ(both.checked[1].keyId, KeyIdText(key.pub.id));
    EXPECT_EQ(both.SignaturesChecked(), 3);
}

// Unsigned entries pass only where the station could not have signed them: before its first
// signed entry and before its first key was registered.
TEST(AuditChain, UnsignedEntriesAfterTheFirstKeyWasRegisteredFail) {
    StationKeyPair key;
    ASSERT_TRUE(MakeKeyPair(key));
    const std::vector<AuditEntry> unsigned_ = Chain(4, nullptr);  // made a minute apart
    const qint64 third = unsigned_[2].time;
    const struct {
        const char* what;
        std::optional<qint64> registered;
        ChainFault fault;
        qint64 number;
    } cases[] = {
        {"no key registered, the station's own key only", std::nullopt, ChainFault::kNone, 0},
        {"registered after the last", unsigned_[3].time + 1, ChainFault::kNone, 0},
        {"registered when the third was made", third, ChainFault::kUnsigned, 3},
        {"registered before the first", unsigned_[0].time - 1, ChainFault::kUnsigned, 1},
    };
    for (const auto& c : cases) {
        const ChainCheck check = CheckChain(unsigned_, {{key.pub}, c.registered});
        EXPECT_EQ(check.fault, c.fault) << c.what;
        EXPECT_EQ(check.number, c.number) << c.what;
        EXPECT_EQ(check.SignaturesChecked(), 0) << c.what;
    }
    // Without keys nothing is known about signatures.
    EXPECT_EQ(CheckChain(unsigned_, {{}, third}).fault, ChainFault::kNone);
}

// A trail begun after the shared archive's head: its first entry continues a chain kept
// elsewhere, which only a trail allowed to continue accepts.
TEST(AuditChain, ATrailMayContinueAChainKeptElsewhere) {
    std::vector<AuditEntry> chain = Chain(5, nullptr);
    chain.erase(chain.begin(), chain.begin() + 3);
    EXPECT_EQ(CheckChain(chain, {}).fault, ChainFault::kNumber);
    ChainRules local;
    local.mayContinue = true;
    EXPECT_EQ(CheckChain(chain, local).fault, ChainFault::kNone);
    chain[1].previousHash = ChainStart();
    chain[1].hash = EntryHash(chain[1]);
    EXPECT_EQ(CheckChain(chain, local).fault, ChainFault::kPrevious);
}

TEST(AuditChain, ActionWordsReadBack) {
    for (int i = 0; i <= int(AuditAction::kImport); ++i) {
        const auto action = AuditAction(i);
        EXPECT_EQ(AuditActionOfWord(AuditActionWord(action)), action);
    }
    EXPECT_FALSE(AuditActionOfWord(QStringLiteral("erase")));
}

}  // namespace
