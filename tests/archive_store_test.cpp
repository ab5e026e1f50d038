// The archive's contract, alike on both engines, and what only the PostgreSQL archive does: its
// two roles, its monthly partitions, and a connection cut in the middle of an import.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <chrono>
#include <latch>
#include <ostream>
#include <thread>

#include "archive/archive_download.h"
#include "archive/archive_import.h"
#include "archive/archive_schema.h"
#include "archive/postgres_store.h"
#include "archive_engines.h"
#include "audit/audit_chain.h"
#include "platform/escaped_text.h"
#include "recording/logger_kind.h"
#include "test_support.h"

// Queries are written with designated initializers; the members left out keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

void PrintTo(const ArchiveEngine& engine, std::ostream* out) {
    *out << engine.name;
}

namespace {

constexpr time64 kMarch2024 = 1709251200;  // 2024-03-01 00:00 UTC
constexpr span64 kTenMinutes = 600;

// Success exactly when result.ok(); a failure prints the code as a number with its detail, so an
// EXPECT or ASSERT on it names what went wrong.
testing::AssertionResult Ok(const ArchiveResult& result) {
    if (result.ok()) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "code " << static_cast<int>(result.code) << ": " << result.detail.toStdString();
}

// A download of count readings every ten minutes from start; the tag makes its file's bytes,
// and so its SHA-256, its own.
ArchiveDownload MakeDownload(const QString& identity, time64 start, int count,
                             const QString& tag = QStringLiteral("a")) {
    ArchiveDownload d;
    d.identity = identity;
    d.kind = KindFromIdentity(identity);
    d.description = QStringLiteral("Cold room ") + tag;
    d.station = QStringLiteral("desk 2");
    // An hour past the time a reading after the last would have had.
    d.importedAt = start + count * kTenMinutes + 3600;
    // Identity, tag and start, then a NUL and two more fixed bytes, so the file is not plain text
    // and files that differ in tag or start hash apart.
    d.fileBytes = (identity + '|' + tag + '|' + QString::number(start)).toUtf8();
    d.fileBytes.append('\0').append("\xff\x01", 2);
    d.sha256 = QString::fromLatin1(
        QCryptographicHash::hash(d.fileBytes, QCryptographicHash::Sha256).toHex());
    d.start = start;
    // Four readings from start stop at start + 1800.
    d.stop = start + (count - 1) * kTenMinutes;
    d.interval = kTenMinutes;
    d.tempMax = 9.5f;
    d.limits = {true, 2.0f, 8.5f, true, 30.0f, 70.25f};
    // Reading i holds temperature 4 + 0.25 i and humidity 50 + 0.5 i with no flags; reading 3 is
    // 4.75 and 51.5.
    for (int i = 0; i < count; ++i)
        d.readings.push_back({start + i * kTenMinutes, 4.0f + 0.25f * i, 50.0f + 0.5f * i, 0});
    return d;
}

// Runs each contract test once per engine from ArchiveEngines(), each on a fresh empty archive
// with a store opened and prepared on it. The helpers fail the test when the call fails but still
// return what it gave, so the test goes on to its checks.
class ArchiveContract : public testing::TestWithParam<ArchiveEngine> {
  protected:
    void SetUp() override {
        archive_ = GetParam().make();
        ASSERT_TRUE(Ok(archive_->Open(store_)));
        // Prepare(false) must succeed on an empty archive for every engine before any test runs.
        ASSERT_TRUE(Ok(store_->Prepare(false)));
    }

    ImportCounts Import(const ArchiveDownload& download) {
        ImportCounts counts;
        EXPECT_TRUE(Ok(store_->Import(download, counts)));
        return counts;
    }
    std::vector<HistoryReading> Readings(const ReadingQuery& query = {}) {
        std::vector<HistoryReading> readings;
        EXPECT_TRUE(Ok(store_->Readings(query, readings)));
        return readings;
    }
    std::vector<DownloadFacts> Downloads(std::optional<int> loggerId = std::nullopt) {
        std::vector<DownloadFacts> downloads;
        EXPECT_TRUE(Ok(store_->Downloads(loggerId, downloads)));
        return downloads;
    }
    std::vector<ArchivedLogger> Loggers() {
        std::vector<ArchivedLogger> loggers;
        EXPECT_TRUE(Ok(store_->Loggers(loggers)));
        return loggers;
    }

    std::unique_ptr<TestArchive> archive_;
    std::unique_ptr<ArchiveStore> store_;
};

TEST_P(ArchiveContract, PrepareIsRepeatableAndRefusesANewerSchema) {
    // Prepare repeated on the same store, then by a second connection, leaves one schema version,
    // the current one.
    EXPECT_TRUE(Ok(store_->Prepare(false)));
    std::unique_ptr<ArchiveStore> second;
    ASSERT_TRUE(Ok(archive_->Open(second)));
    EXPECT_TRUE(Ok(second->Prepare(false)));
    EXPECT_EQ(archive_->Sql("SELECT max(version) FROM schema_version"), ArchiveSchemaVersion());

    // Raises the stored version one past what this code knows.
    archive_->Sql("UPDATE schema_version SET version = version + 1");
    std::unique_ptr<ArchiveStore> older;
    ArchiveResult result = archive_->Open(older);
    // Either Open or Prepare may report the newer schema; Prepare runs only when Open succeeded.
    if (result) result = older->Prepare(false);
    EXPECT_EQ(result.code, ArchiveCode::kNewerSchema) << result.detail.toStdString();
    // The refusing store wrote nothing, so the raised version stays.
    EXPECT_EQ(archive_->Sql("SELECT max(version) FROM schema_version"), ArchiveSchemaVersion() + 1);
}

TEST_P(ArchiveContract, ReadsBackWhatItStored) {
    struct Case {
        const char* identity;
        bool humidity;
    };
    for (const Case& c : {Case{"UTH0000001", true}, Case{"U2500012345", false}}) {
        SCOPED_TRACE(c.identity);
        ArchiveDownload d = MakeDownload(QString::fromLatin1(c.identity), kMarch2024, 4);
        // Reading 1 lacks its temperature, reading 2 lacks its humidity and lies above the limit,
        // and reading 3 is a negative temperature below it. Each has its flags, which must read
        // back unchanged.
        d.readings[1].temp = kMissingReading;
        d.readings[1].flags = kFlagTempMissing;
        d.readings[2].humi = kMissingReading;
        d.readings[2].flags = kFlagHumiMissing | kFlagTempAbove;
        d.readings[3].temp = -12.75f;
        d.readings[3].flags = kFlagTempBelow;
        const ImportCounts counts = Import(d);
        EXPECT_TRUE(counts.newDownload);
        EXPECT_EQ(counts.readingsInFile, 4);
        EXPECT_EQ(counts.readingsNew, 4);

        int loggerId = 0;
        // Finds the logger's id by identity; it stays 0 if Loggers does not list it, and the
        // checks below then fail.
        for (const ArchivedLogger& logger : Loggers())
            if (logger.identity == d.identity) loggerId = logger.id;
        const std::vector<DownloadFacts> downloads = Downloads(loggerId);
        ASSERT_EQ(downloads.size(), 1u);
        EXPECT_EQ(downloads[0].loggerId, loggerId);
        EXPECT_EQ(downloads[0].kind, d.kind);
        EXPECT_EQ(downloads[0].start, d.start);
        EXPECT_EQ(downloads[0].interval, d.interval);
        EXPECT_TRUE(downloads[0].limits.tempOn);
        EXPECT_EQ(downloads[0].limits.tempLower, 2.0f);
        EXPECT_EQ(downloads[0].limits.tempUpper, 8.5f);
        EXPECT_TRUE(downloads[0].limits.humiOn);
        EXPECT_EQ(downloads[0].limits.humiLower, 30.0f);
        EXPECT_EQ(downloads[0].limits.humiUpper, 70.25f);

        const std::vector<HistoryReading> readings = Readings({.loggerId = loggerId});
        ASSERT_EQ(readings.size(), d.readings.size());
        for (size_t i = 0; i < readings.size(); ++i) {
            SCOPED_TRACE(i);
            const StoredReading& sent = d.readings[i];
            const StoredReading& got = readings[i].reading;
            EXPECT_EQ(readings[i].loggerId, loggerId);
            EXPECT_EQ(readings[i].downloadId, downloads[0].id);
            EXPECT_EQ(got.time, sent.time);
            EXPECT_EQ(got.temp, sent.temp);
            // A temperature logger reads its humidity back missing whatever the download carried.
            EXPECT_EQ(got.humi, c.humidity ? sent.humi : kMissingReading);
            EXPECT_EQ(got.flags, sent.flags);
        }
    }
}

TEST_P(ArchiveContract, ASecondImportAddsOnlyWhatIsNew) {
    const ArchiveDownload first = MakeDownload(QStringLiteral("UTH0000001"), kMarch2024, 10, "1");
    // Starts five intervals after the first, so its first five readings share times with the first
    // download's last five.
    ArchiveDownload second =
        MakeDownload(QStringLiteral("UTH0000001"), kMarch2024 + 5 * kTenMinutes, 10, "2");
    for (StoredReading& r : second.readings) r.temp += 100;  // shows which download a reading kept
    Import(first);
    ImportCounts counts = Import(second);
    EXPECT_TRUE(counts.newDownload);
    EXPECT_EQ(counts.readingsInFile, 10);
    // 10 less the 5 shared times gives 5 new; the shared times keep the first download's readings.
    EXPECT_EQ(counts.readingsNew, 5);

    // The same file again: nothing changes.
    counts = Import(second);
    EXPECT_FALSE(counts.newDownload);
    EXPECT_EQ(counts.readingsInFile, 10);
    EXPECT_EQ(counts.readingsNew, 0);

    const std::vector<DownloadFacts> downloads = Downloads();
    ASSERT_EQ(downloads.size(), 2u);
    const std::vector<HistoryReading> readings = Readings();
    // 10 readings from the first download and 5 new ones from the second.
    ASSERT_EQ(readings.size(), 15u);
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(i);
        const bool fromFirst = i < first.readings.size();
        // Index 12, for one, lies at kMarch2024 + 7200 and holds second.readings[7], as the second
        // download starts five intervals later.
        EXPECT_EQ(readings[i].reading.time, kMarch2024 + static_cast<time64>(i) * kTenMinutes);
        EXPECT_EQ(readings[i].downloadId, downloads[fromFirst ? 0 : 1].id);
        EXPECT_EQ(readings[i].reading.temp,
                  fromFirst ? first.readings[i].temp : second.readings[i - 5].temp);
    }
}

// The first file covers intervals 0 to 1999 and the second 1000 to 2999: 3000 distinct times, 1000
// of them in both. Two stores import both files in the same order at once. Each file must be new
// for one store only, and the readings added over all four imports must total 3000.
TEST_P(ArchiveContract, ImportsAtOnceLeaveNoDuplicate) {
    // Two stations import the same two overlapping files at the same moment.
    const ArchiveDownload files[] = {
        MakeDownload(QStringLiteral("UTH0000001"), kMarch2024, 2000, "1"),
        MakeDownload(QStringLiteral("UTH0000001"), kMarch2024 + 1000 * kTenMinutes, 2000, "2"),
    };
    std::unique_ptr<ArchiveStore> stores[2];
    ImportCounts counts[2][2];
    ArchiveResult results[2][2];
    for (auto& store : stores) ASSERT_TRUE(Ok(archive_->Open(store)));
    // Neither thread imports until both have arrived, so the two imports of each file overlap as
    // closely as the threads allow.
    std::latch start(2);
    std::vector<std::thread> stations;
    for (int s = 0; s < 2; ++s) {
        stations.emplace_back([&, s] {
            start.arrive_and_wait();
            // Each thread writes only its own row of results and counts, which are read after the
            // join.
            for (int f = 0; f < 2; ++f) results[s][f] = stores[s]->Import(files[f], counts[s][f]);
        });
    }
    for (std::thread& station : stations) station.join();

    int added = 0;
    for (int f = 0; f < 2; ++f) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(Ok(results[0][f]));
        EXPECT_TRUE(Ok(results[1][f]));
        // One store made the download and the other found it already made.
        EXPECT_NE(counts[0][f].newDownload, counts[1][f].newDownload);
        added += counts[0][f].readingsNew + counts[1][f].readingsNew;
    }
    EXPECT_EQ(added, 3000);
    EXPECT_EQ(Downloads().size(), 2u);
    const std::vector<HistoryReading> readings = Readings();
    ASSERT_EQ(readings.size(), 3000u);
    // Each time is ten minutes after the one before, so none is stored twice and none is missing.
    for (size_t i = 1; i < readings.size(); ++i)
        ASSERT_EQ(readings[i].reading.time, readings[i - 1].reading.time + kTenMinutes);
}

TEST_P(ArchiveContract, ListsLoggersWithTheirLatestDescription) {
    // The later recording is imported first: the description follows the start time.
    ArchiveDownload later =
        MakeDownload(QStringLiteral("UTH0000002"), kMarch2024 + 86400, 5, "later");
    later.description = QStringLiteral("Freezer");
    ArchiveDownload earlier = MakeDownload(QStringLiteral("UTH0000002"), kMarch2024, 5, "earlier");
    earlier.description = QStringLiteral("Fridge");
    Import(later);
    Import(earlier);
    // A third logger, imported last, with three readings from half an hour after kMarch2024.
    Import(MakeDownload(QStringLiteral("U2500012345"), kMarch2024 + 1800, 3, "other"));

    const std::vector<ArchivedLogger> loggers = Loggers();
    // The expected order puts U2500012345 first, though it was imported last.
    ASSERT_EQ(loggers.size(), 2u);
    EXPECT_EQ(loggers[0].identity, QStringLiteral("U2500012345"));
    EXPECT_EQ(loggers[0].kind, kKindTemp);
    EXPECT_EQ(loggers[0].description, QStringLiteral("Cold room other"));
    EXPECT_EQ(loggers[0].firstReading, kMarch2024 + 1800);
    EXPECT_EQ(loggers[0].lastReading, kMarch2024 + 1800 + 2 * kTenMinutes);
    EXPECT_EQ(loggers[0].readings, 3);
    EXPECT_EQ(loggers[0].downloads, 1);
    EXPECT_EQ(loggers[1].identity, QStringLiteral("UTH0000002"));
    EXPECT_EQ(loggers[1].kind, kKindTempHumi);
    // Freezer comes from the later start, though Fridge was imported after it.
    EXPECT_EQ(loggers[1].description, QStringLiteral("Freezer"));
    EXPECT_EQ(loggers[1].firstReading, kMarch2024);
    // The two downloads together give ten readings, from kMarch2024 to the later download's last,
    // a day plus 2400 later.
    EXPECT_EQ(loggers[1].lastReading, kMarch2024 + 86400 + 4 * kTenMinutes);
    EXPECT_EQ(loggers[1].readings, 10);
    EXPECT_EQ(loggers[1].downloads, 2);
}

TEST_P(ArchiveContract, SelectsAndOrdersReadings) {
    // Logger a: six readings, the second and fifth flagged; logger b: three, none flagged.
    ArchiveDownload a = MakeDownload(QStringLiteral("U2500000001"), kMarch2024, 6, "a");
    a.readings[1].flags = kFlagTempAbove;
    a.readings[4].flags = kFlagTempMissing;
    Import(a);
    Import(MakeDownload(QStringLiteral("U2500000002"), kMarch2024, 3, "b"));
    const std::vector<ArchivedLogger> loggers = Loggers();
    ASSERT_EQ(loggers.size(), 2u);
    // The ids are taken by position, so the test relies on Loggers listing U2500000001 before
    // U2500000002.
    const int idA = loggers[0].id, idB = loggers[1].id;
    // The time of reading i of either logger, as both start at kMarch2024.
    const auto at = [](int i) { return kMarch2024 + i * kTenMinutes; };

    // Expected readings as logger ('a' or 'b') and index.
    struct Case {
        const char* name;
        ReadingQuery query;
        std::vector<std::pair<char, int>> expected;
    };
    // Readings come by logger, then by time, and newestFirst reverses the time within each logger
    // only. From and to both include their ends; each alone bounds one side for both loggers.
    // flaggedOnly keeps the two flagged readings whatever their flag. The limit applies after the
    // order, and 0 returns nothing rather than everything.
    const Case cases[] = {
        {"all",
         {},
         {{'a', 0},
          {'a', 1},
          {'a', 2},
          {'a', 3},
          {'a', 4},
          {'a', 5},
          {'b', 0},
          {'b', 1},
          {'b', 2}}},
        {"one logger", {.loggerId = idB}, {{'b', 0}, {'b', 1}, {'b', 2}}},
        {"both ends included",
         {.loggerId = idA, .from = at(2), .to = at(4)},
         {{'a', 2}, {'a', 3}, {'a', 4}}},
        {"from only", {.from = at(2)}, {{'a', 2}, {'a', 3}, {'a', 4}, {'a', 5}, {'b', 2}}},
        {"to only", {.to = at(0)}, {{'a', 0}, {'b', 0}}},
        {"flagged", {.flaggedOnly = true}, {{'a', 1}, {'a', 4}}},
        {"newest first",
         {.newestFirst = true},
         {{'a', 5},
          {'a', 4},
          {'a', 3},
          {'a', 2},
          {'a', 1},
          {'a', 0},
          {'b', 2},
          {'b', 1},
          {'b', 0}}},
        {"newest first, limited",
         {.loggerId = idA, .newestFirst = true, .limit = 2},
         {{'a', 5}, {'a', 4}}},
        {"limit zero", {.limit = 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<char, int>> got;
        for (const HistoryReading& r : Readings(c.query)) {
            // Maps each reading back to logger and index: a reading at kMarch2024 + 1800 is index
            // 3, and an unknown logger gives '?' and so a mismatch.
            got.emplace_back(r.loggerId == idA   ? 'a'
                             : r.loggerId == idB ? 'b'
                                                 : '?',
                             static_cast<int>((r.reading.time - kMarch2024) / kTenMinutes));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Entry i lies at kMarch2024 + i: odd i is an export and even i a download. A multiple of 3 names
// U2500000002 and any other i names UTH0000001; the details carry quotes and a tab.
AuditEntry Draft(const QString& station, int i) {
    AuditEntry e;
    e.time = kMarch2024 + i;
    e.station = station;
    e.user = QStringLiteral("pharmacist");
    e.action = i % 2 ? AuditAction::kExport : AuditAction::kDownload;
    e.identity = i % 3 ? QStringLiteral("UTH0000001") : QStringLiteral("U2500000002");
    e.details = QStringLiteral("readings %1, file \"trip\t%1\"").arg(i);
    e.fileSha256 = QString(64, QLatin1Char('c'));
    return e;
}

// Two appenders of one station at once (each its own connection) take turns: every number
// once, each entry chained to the one before. Entries read back as they were made, signature
// included; a push of entries already there changes nothing.
TEST_P(ArchiveContract, AuditAppendsTakeTurnsAndReadBackWhole) {
    StationKeyPair key;
    // A signing key for desk 1's entries, shared by both appenders.
    ASSERT_TRUE(MakeKeyPair(key));
    std::unique_ptr<ArchiveStore> stores[2];
    for (auto& store : stores) ASSERT_TRUE(Ok(archive_->Open(store)));
    std::latch start(2);
    std::vector<std::thread> appenders;
    ArchiveResult failed[2];
    for (int s = 0; s < 2; ++s) {
        appenders.emplace_back([&, s] {
            start.arrive_and_wait();
            // Fifteen entries each, i = 0 to 14, so each i appears twice on desk 1.
            for (int i = 0; i < 15; ++i) {
                AuditEntry made;
                const ArchiveResult r =
                    stores[s]->AppendAudit(Draft(QStringLiteral("desk 1"), i), &key, made);
                // Keeps this appender's last failure, checked after the join.
                if (!r) failed[s] = r;
            }
        });
    }
    AuditEntry other;
    // Meanwhile desk 2 appends on the fixture's store with no key; stations number apart, so this
    // entry is 1 whatever desk 1 does.
    ASSERT_TRUE(Ok(store_->AppendAudit(Draft(QStringLiteral("desk 2"), 1), nullptr, other)));
    for (std::thread& t : appenders) t.join();
    EXPECT_TRUE(Ok(failed[0]));
    EXPECT_TRUE(Ok(failed[1]));
    EXPECT_EQ(other.number, 1);

    std::vector<AuditEntry> desk1;
    ASSERT_TRUE(Ok(store_->AuditEntries({.station = QStringLiteral("desk 1")}, desk1)));
    ASSERT_EQ(desk1.size(), 30u);
    // Numbers 1 to 30, each once, each entry chained to the one before, with signatures checked
    // against the key's public half.
    EXPECT_EQ(CheckChain(desk1, {{key.pub}}).fault, ChainFault::kNone);
    EXPECT_EQ(desk1.back().number, 30);
    qint64 last = 0;
    ASSERT_TRUE(Ok(store_->LastAuditNumber(QStringLiteral("desk 1"), last)));
    EXPECT_EQ(last, 30);
    // A station without entries gives 0, not an error.
    ASSERT_TRUE(Ok(store_->LastAuditNumber(QStringLiteral("nobody"), last)));
    EXPECT_EQ(last, 0);

    // A push of what is there, one entry changed: the stored one stays.
    std::vector<AuditEntry> again = desk1;
    again[4].details = QStringLiteral("rewritten");
    ASSERT_TRUE(Ok(store_->AddAuditEntries(again)));
    std::vector<AuditEntry> after;
    ASSERT_TRUE(Ok(store_->AuditEntries({.station = QStringLiteral("desk 1")}, after)));
    ASSERT_EQ(after.size(), 30u);
    // Compared with what was read before the push, not with the changed copy.
    EXPECT_EQ(after[4].details, desk1[4].details);
    EXPECT_EQ(after[4].signature, desk1[4].signature);

    std::vector<AuditEntry> some;
    ASSERT_TRUE(
        Ok(store_->AuditEntries({.station = QStringLiteral("desk 1"), .afterNumber = 28}, some)));
    EXPECT_EQ(some.size(), 2u);
    // From kMarch2024 + 14 on, UTH0000001 only, over every station; desk 2's entry lies at + 1 and
    // falls out.
    ASSERT_TRUE(Ok(store_->AuditEntries(
        {.since = kMarch2024 + 14, .identity = QStringLiteral("UTH0000001")}, some)));
    ASSERT_EQ(some.size(), 2u);  // i = 14 by each appender
    EXPECT_EQ(some[0].time, kMarch2024 + 14);

    // Keys are added, never replaced; a second registration of one changes nothing.
    StationKeyPair second;
    ASSERT_TRUE(MakeKeyPair(second));
    // Registers desk 1's first key, a second key, then the first again, which leaves two keys
    // stored.
    for (const StationKeyPair* k : {&key, &second, &key})
        ASSERT_TRUE(Ok(store_->RegisterStationKey({QStringLiteral("desk 1"), k->pub})));
    std::vector<RegisteredKey> keys;
    ASSERT_TRUE(Ok(store_->StationKeys(keys)));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].station, QStringLiteral("desk 1"));
    // Either order of the two keys will do.
    EXPECT_TRUE(keys[0].key.key == key.pub.key || keys[1].key.key == key.pub.key);
}

// A logger's texts go in as they came: control characters are stored as they are, but a NUL is
// refused before either engine sees it (PostgreSQL takes a text up to its first NUL and would
// make two loggers one), on both engines alike.
TEST_P(ArchiveContract, TextsAreStoredAsTheyCameButANulIsRefused) {
    QTemporaryDir dir;
    // The identity bytes for each case, with the code the import must end with. The split literals
    // stop each \x escape from taking in the digits after it.
    const struct {
        const char* identity;
        ArchiveCode code;
    } cases[] = {
        {"U\0AB0012345", ArchiveCode::kNulInIdentity},
        {"U\0CD0012345", ArchiveCode::kNulInIdentity},
        {"U\t\n\x1b"
         "0012345",
         ArchiveCode::kOk},
        {"U\\\r\x7f"
         "0012345",
         ArchiveCode::kOk},
    };
    const QString description = QStringLiteral("Cold\troom\n\x1b[2J 3\\");
    // One recording, saved under each identity in turn. Its description holds a tab, a newline,
    // other control characters and a backslash.
    auto recording = NewRecording();
    FillKind1(*recording);
    recording->m_description = description;
    std::vector<QString> stored;
    int file = 0;
    for (const auto& c : cases) {
        // Eleven bytes, read past the NUL where a C string would end.
        const QString identity = QString::fromLatin1(c.identity, 11);
        SCOPED_TRACE(EscapedText(identity).toStdString());
        recording->m_id = identity;
        // Files 1.mvrd to 4.mvrd, one per case, each imported from its path.
        const QString path = SaveRecording(*recording, dir, QStringLiteral("%1.mvrd").arg(++file));
        ASSERT_FALSE(path.isEmpty());
        const FileImport f = ImportRecordingFile(*store_, QStringLiteral("sqlite:test"), path);
        // The file reads fine in every case; only the archive refuses the NUL identities.
        EXPECT_TRUE(f.fileStatus);
        EXPECT_EQ(f.result.code, c.code) << f.result.detail.toStdString();
        if (c.code == ArchiveCode::kOk) stored.push_back(identity);
    }
    std::vector<ArchivedLogger> loggers;
    ASSERT_TRUE(Ok(store_->LoggerNames(loggers)));
    // Only the two accepted identities, compared by position in their import order, each with its
    // description unchanged.
    ASSERT_EQ(loggers.size(), stored.size());
    for (size_t i = 0; i < loggers.size(); ++i) {
        EXPECT_EQ(loggers[i].identity, stored[i]);
        EXPECT_EQ(loggers[i].description, description);
    }
    // Three readings for each accepted file, none for a refused one.
    EXPECT_EQ(Readings().size(), 3 * stored.size());

    // A description with a NUL cannot come from a file (its reader stops there), but is refused
    // all the same.
    ArchiveDownload d = MakeDownload(QStringLiteral("UTH0000001"), kMarch2024, 2);
    d.description = QStringLiteral("Cold") + QChar(0) + QStringLiteral("room");
    // ArchivableTexts checks a download's texts without any store.
    EXPECT_EQ(ArchivableTexts(d).code, ArchiveCode::kNulInDescription);
    d.description = description;
    EXPECT_TRUE(Ok(ArchivableTexts(d)));
}

// One instance per engine, with each test named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, ArchiveContract, testing::ValuesIn(ArchiveEngines()),
                         [](const testing::TestParamInfo<ArchiveEngine>& info) {
                             return std::string(info.param.name);
                         });

// What only the PostgreSQL archive does. The owner's store has prepared the schema.
class PostgresArchive : public testing::Test {
  protected:
    // SetUp empties the shared database and opens the owner's store without preparing it; each
    // test then prepares as it needs.
    void SetUp() override {
        archive_ = MakePostgresArchive();
        ASSERT_TRUE(Ok(OpenPostgresStore(PostgresOwnerUri(), owner_)));
    }

    // What README's SQL gives the station role once the tables are there; it reads them already
    // (tests/postgres/station_role.sql).
    void GrantStationInserts() {
        archive_->Sql(
            "GRANT INSERT ON loggers, downloads, readings, audit_entries TO molvane_station");
    }
    static std::unique_ptr<ArchiveStore> OpenStation() {
        std::unique_ptr<ArchiveStore> station;
        // A failure to connect fails the test and returns a null store, which callers assert
        // against.
        EXPECT_TRUE(Ok(OpenPostgresStore(PostgresStationUri(), station)));
        return station;
    }
    long long Count(const std::string& table) {
        // Counts a table's rows through the test's own connection.
        return archive_->Sql("SELECT count(*) FROM " + table);
    }
    // Waits until count connections wait for a table lock (the ones a test holds them back
    // with); false when they never come.
    static bool AwaitLockWaiters(PgSession& watcher, int count) {
        // Makes up to 3000 tries 20 ms apart, about a minute of sleeping, counting this database's
        // sessions that wait on a table lock.
        for (int i = 0; i < 3000; ++i) {
            if (watcher.Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                            "current_database() AND wait_event_type = 'Lock' "
                            "AND wait_event = 'relation'") >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<TestArchive> archive_;
    std::unique_ptr<ArchiveStore> owner_;
};

TEST_F(PostgresArchive, AStationMayImportAndReadButNotInit) {
    std::unique_ptr<ArchiveStore> station = OpenStation();
    ASSERT_TRUE(station);
    EXPECT_EQ(station->Prepare(false).code, ArchiveCode::kNotAllowed);  // no schema yet

    // Init as the owner makes the schema; after GrantStationInserts the station's Prepare(false)
    // succeeds.
    ASSERT_TRUE(Ok(owner_->Prepare(true)));
    GrantStationInserts();
    EXPECT_TRUE(Ok(station->Prepare(false)));
    ImportCounts counts;
    EXPECT_TRUE(Ok(station->Import(MakeDownload("UTH0000001", kMarch2024, 6), counts)));
    EXPECT_EQ(counts.readingsNew, 6);
    std::vector<HistoryReading> readings;
    EXPECT_TRUE(Ok(station->Readings({}, readings)));
    EXPECT_EQ(readings.size(), 6u);
    std::vector<ArchivedLogger> loggers;
    EXPECT_TRUE(Ok(station->Loggers(loggers)));
    EXPECT_EQ(loggers.size(), 1u);

    // Init stays the owner's: a station gets kNotAllowed with a reason.
    const ArchiveResult init = station->Prepare(true);
    EXPECT_EQ(init.code, ArchiveCode::kNotAllowed);
    EXPECT_FALSE(init.detail.isEmpty());
}

// The start of the month `offset` months from this one, UTC; and its partition's name.
time64 MonthFromNow(int offset) {
    using namespace std::chrono;
    // The month arithmetic wraps the year: an offset of -5 in March gives the first of October a
    // year before, at 00:00 UTC.
    const year_month_day today{floor<days>(system_clock::now())};
    const sys_days first{today.year() / today.month() / 1 + months(offset)};
    return duration_cast<seconds>(first.time_since_epoch()).count();
}

std::string PartitionOf(time64 t) {
    using namespace std::chrono;
    const year_month_day day{floor<days>(sys_seconds{seconds{t}})};
    // A time in March 2024 gives readings_y2024m03.
    return QString::asprintf("readings_y%04dm%02d", int(day.year()), unsigned(day.month()))
        .toStdString();
}

TEST_F(PostgresArchive, InitPartitionsTheMonthsAroundNowAndLeavesTheRestInTheDefault) {
    ASSERT_TRUE(Ok(owner_->Prepare(false)));
    GrantStationInserts();
    // A station's readings wait in the default partition: across the turn of two months of the
    // last two years, and from a clock run wild three years back and thirty years ahead.
    const time64 turn = MonthFromNow(-5);
    // The turn file holds six readings from three intervals before the turn, three in each month.
    // The past and ahead files, with 4 and 5 readings, lie in months that init leaves to the
    // default.
    const struct {
        const char* tag;
        time64 start;
        int count;
    } files[] = {
        {"turn", turn - 3 * kTenMinutes, 6},
        {"past", MonthFromNow(-36), 4},
        {"ahead", MonthFromNow(12 * 30), 5},
    };
    std::unique_ptr<ArchiveStore> station = OpenStation();
    ASSERT_TRUE(station);
    for (const auto& f : files) {
        ImportCounts counts;
        ASSERT_TRUE(Ok(station->Import(
            MakeDownload("UTH0000001", f.start, f.count, QString::fromLatin1(f.tag)), counts)));
    }
    // 6 + 4 + 5 readings, all in the default before init.
    EXPECT_EQ(Count("readings_default"), 15);
    std::vector<HistoryReading> before, after;
    ASSERT_TRUE(Ok(owner_->Readings({}, before)));

    ASSERT_TRUE(Ok(owner_->Prepare(true)));
    // Init moves the turn file's six readings out, and 4 + 5 stay.
    EXPECT_EQ(Count("readings_default"), 9);
    EXPECT_EQ(Count(PartitionOf(turn - kTenMinutes)), 3);
    EXPECT_EQ(Count(PartitionOf(turn)), 3);
    ASSERT_TRUE(Ok(owner_->Readings({}, after)));
    ASSERT_EQ(after.size(), before.size());
    // Moving rows changes neither the order nor any reading's download.
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].reading.time, before[i].reading.time);
        EXPECT_EQ(after[i].downloadId, before[i].downloadId);
    }

    // This month through a year ahead and the two months of readings, each with the parent's
    // indexes; and the default.
    EXPECT_EQ(archive_->Sql("SELECT count(*) FROM pg_class WHERE relname = '" +
                            PartitionOf(MonthFromNow(12)) + "'"),
              1);
    // No partition exists 13 months ahead: init makes this month through 12 ahead, 13 months in
    // all.
    EXPECT_EQ(archive_->Sql("SELECT count(*) FROM pg_class WHERE relname = '" +
                            PartitionOf(MonthFromNow(13)) + "'"),
              0);
    // 16 children each: 13 months, the turn file's two months and the default, for the table and
    // for each of its indexes.
    for (const char* parent : {"readings", "readings_pkey", "readings_flagged"}) {
        SCOPED_TRACE(parent);
        EXPECT_EQ(archive_->Sql("SELECT count(*) FROM pg_inherits WHERE inhparent = '" +
                                std::string(parent) + "'::regclass"),
                  13 + 2 + 1);
    }
    // A second init finds everything in place and succeeds.
    EXPECT_TRUE(Ok(owner_->Prepare(true)));

    // An owner's import makes its file's months at once, within the same months only.
    ImportCounts counts;
    ASSERT_TRUE(Ok(owner_->Import(MakeDownload("UTH0000001", MonthFromNow(-20), 4, "b"), counts)));
    // The owner's import made a partition for this file's month at once.
    EXPECT_EQ(Count(PartitionOf(MonthFromNow(-20))), 4);
    ASSERT_TRUE(Ok(owner_->Import(MakeDownload("UTH0000001", MonthFromNow(-30), 4, "c"), counts)));
    // This file's month got no partition: its four readings join the default's nine.
    EXPECT_EQ(Count("readings_default"), 13);
    // One more partition than after init: 13 + 3 + 1.
    EXPECT_EQ(
        archive_->Sql("SELECT count(*) FROM pg_inherits WHERE inhparent = 'readings'::regclass"),
        13 + 3 + 1);
}

// A station's transaction that goes on reading (an import between its look and its COPY) makes
// init give up waiting, again after a pause, then say the archive is busy: stations queued
// behind init's lock would wait as long. It holds nothing once it gave up, and goes on later.
TEST_F(PostgresArchive, InitGivesWayToAStationsLongTransaction) {
    ASSERT_TRUE(Ok(owner_->Prepare(false)));
    PgSession station(PostgresStationUri()), watcher(PostgresOwnerUri());
    // The open transaction keeps its AccessShareLock on readings_default until ROLLBACK.
    station.Sql("BEGIN");
    station.Sql("SELECT count(*) FROM readings_default");
    const ArchiveResult busy = owner_->Prepare(true);
    EXPECT_EQ(busy.code, ArchiveCode::kBusy) << busy.detail.toStdString();
    // Counts locks on readings_default, other than AccessShareLock, held by this database's
    // sessions: 0, so only the station's read lock remains.
    EXPECT_EQ(watcher.Sql("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid) "
                          "WHERE a.datname = current_database() AND l.locktype = 'relation' "
                          "AND l.relation = 'readings_default'::regclass AND l.mode <> "
                          "'AccessShareLock'"),
              0);
    station.Sql("ROLLBACK");
    // With the station's transaction gone, init goes through.
    EXPECT_TRUE(Ok(owner_->Prepare(true)));
    // 14 partitions: this month through 12 ahead, plus the default, as no reading lies in another
    // month.
    EXPECT_EQ(
        archive_->Sql("SELECT count(*) FROM pg_inherits WHERE inhparent = 'readings'::regclass"),
        13 + 1);
}

TEST_F(PostgresArchive, ACutConnectionLeavesNothingHalfWritten) {
    std::unique_ptr<ArchiveStore> unreachable;
    // A socket directory that is not there, so the store reports kUnreachable with a reason.
    const ArchiveResult open = OpenPostgresStore(
        QStringLiteral("postgresql:///molvane?host=/nonexistent&user=molvane_owner"), unreachable);
    EXPECT_EQ(open.code, ArchiveCode::kUnreachable);
    EXPECT_FALSE(open.detail.isEmpty());

    // The first import makes March's partition, so the second takes no lock before its COPY,
    // where the held table lock stops it.
    ASSERT_TRUE(Ok(owner_->Prepare(false)));
    ImportCounts counts;
    ASSERT_TRUE(Ok(owner_->Import(MakeDownload("UTH0000001", kMarch2024, 5, "seed"), counts)));
    PgSession locker(PostgresOwnerUri()), watcher(PostgresOwnerUri());
    locker.Sql("BEGIN");
    // SHARE mode lets others read readings but blocks their inserts until ROLLBACK.
    locker.Sql("LOCK TABLE readings IN SHARE MODE");
    const ArchiveDownload cut = MakeDownload("UTH0000002", kMarch2024, 500, "cut");
    ArchiveResult result;
    // The import waits at the lock on its own thread; its result is read after the join.
    std::thread importer([&] { result = owner_->Import(cut, counts); });
    const bool waiting = AwaitLockWaiters(watcher, 1);
    if (waiting) {
        // Ends every session of this database that waits on a lock, which at this point is the
        // importer's.
        watcher.Sql(
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
            "current_database() AND wait_event_type = 'Lock'");
    }
    // Releases the lock whether or not the importer was ended, so the join returns.
    locker.Sql("ROLLBACK");
    importer.join();
    // Checked after the join so the thread is always joined.
    ASSERT_TRUE(waiting);
    EXPECT_EQ(result.code, ArchiveCode::kUnreachable) << result.detail.toStdString();

    // The store connects again; the cut import left no logger, download or reading.
    std::vector<ArchivedLogger> loggers;
    ASSERT_TRUE(Ok(owner_->Loggers(loggers)));
    // Only the seed's logger, download and five readings are there.
    ASSERT_EQ(loggers.size(), 1u);
    EXPECT_EQ(loggers[0].identity, QStringLiteral("UTH0000001"));
    EXPECT_EQ(Count("downloads"), 1);
    EXPECT_EQ(Count("readings"), 5);
    // The same store connects again, and the cut file now imports whole as a new download.
    ASSERT_TRUE(Ok(owner_->Import(cut, counts)));
    EXPECT_TRUE(counts.newDownload);
    EXPECT_EQ(counts.readingsNew, 500);
}

TEST_F(PostgresArchive, ImportsThatMeetStartOver) {
    // Both importers look for stored readings, then wait at their COPY until the lock goes:
    // the second to insert meets the first's readings and has to start over.
    ASSERT_TRUE(Ok(owner_->Prepare(false)));
    ImportCounts seedCounts;
    // Two readings twenty days on make March's partition, so neither import below takes a lock
    // before its COPY.
    ASSERT_TRUE(Ok(owner_->Import(MakeDownload("UTH0000001", kMarch2024 + 20 * 86400, 2, "seed"),
                                  seedCounts)));
    // Intervals 0 to 999 and 500 to 1499: 500 times shared and 1500 distinct.
    const ArchiveDownload files[] = {
        MakeDownload("UTH0000001", kMarch2024, 1000, "1"),
        MakeDownload("UTH0000001", kMarch2024 + 500 * kTenMinutes, 1000, "2"),
    };
    std::unique_ptr<ArchiveStore> stores[2];
    for (auto& store : stores) ASSERT_TRUE(Ok(OpenPostgresStore(PostgresOwnerUri(), store)));
    PgSession locker(PostgresOwnerUri()), watcher(PostgresOwnerUri());
    locker.Sql("BEGIN");
    // Both importers block at their COPY until ROLLBACK.
    locker.Sql("LOCK TABLE readings IN SHARE MODE");
    ImportCounts counts[2];
    ArchiveResult results[2];
    std::vector<std::thread> importers;
    for (int i = 0; i < 2; ++i)
        importers.emplace_back([&, i] { results[i] = stores[i]->Import(files[i], counts[i]); });
    // Both importers must be waiting on the lock before it goes.
    const bool waiting = AwaitLockWaiters(watcher, 2);
    locker.Sql("ROLLBACK");
    for (std::thread& importer : importers) importer.join();
    ASSERT_TRUE(waiting);

    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Ok(results[i]));
        EXPECT_TRUE(counts[i].newDownload);
    }
    // Each file is a new download, with 1500 new readings between them, whichever import started
    // over.
    EXPECT_EQ(counts[0].readingsNew + counts[1].readingsNew, 1500);
    EXPECT_EQ(Count("readings"), 1502);
    // 1500 plus the two seed readings, and count(DISTINCT t) equal to the row count shows no time
    // stored twice.
    EXPECT_EQ(archive_->Sql("SELECT count(DISTINCT t) FROM readings"), 1502);
}

// A station adds to its chain and reads every chain, but may neither change an entry nor
// register a key: a station that could would sign a rewritten chain with a key of its own.
TEST_F(PostgresArchive, AStationAppendsToTheTrailButRegistersNoKey) {
    ASSERT_TRUE(Ok(owner_->Prepare(true)));
    GrantStationInserts();
    std::unique_ptr<ArchiveStore> station = OpenStation();
    ASSERT_TRUE(station);
    AuditEntry made;
    // The station appends with no key.
    ASSERT_TRUE(Ok(station->AppendAudit(Draft(QStringLiteral("desk 1"), 1), nullptr, made)));
    std::vector<AuditEntry> entries;
    ASSERT_TRUE(Ok(station->AuditEntries({}, entries)));
    EXPECT_EQ(entries.size(), 1u);

    StationKeyPair key;
    ASSERT_TRUE(MakeKeyPair(key));
    // Registering a key is for the owner only; the station may still read the registered keys.
    EXPECT_EQ(station->RegisterStationKey({QStringLiteral("desk 1"), key.pub}).code,
              ArchiveCode::kNotAllowed);
    EXPECT_TRUE(Ok(owner_->RegisterStationKey({QStringLiteral("desk 1"), key.pub})));
    std::vector<RegisteredKey> keys;
    EXPECT_TRUE(Ok(station->StationKeys(keys)));
    EXPECT_EQ(keys.size(), 1u);

    // A raw connection as the station, past the store, tries to change and then remove the entry.
    PGconn* conn = PQconnectdb(PostgresStationUri().toUtf8().constData());
    for (const char* sql :
         {"UPDATE audit_entries SET details = 'x'", "DELETE FROM audit_entries"}) {
        PGresult* r = PQexec(conn, sql);
        EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << sql;
        // 42501 is PostgreSQL's insufficient_privilege.
        EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "42501") << sql;
        PQclear(r);
    }
    PQfinish(conn);
    // The one appended entry is still there.
    EXPECT_EQ(Count("audit_entries"), 1);
}

// What a station may not do, each as the station role: SQLSTATE 42501 expected.
testing::AssertionResult StationRefused(const char* sql) {
    // Opens one new connection per statement and closes it before returning. Success comes only
    // with SQLSTATE 42501; otherwise the failure says done when the statement ran, or gives
    // PostgreSQL's error message.
    PGconn* conn = PQconnectdb(PostgresStationUri().toUtf8().constData());
    PGresult* r = PQexec(conn, sql);
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const bool refused = state && std::string(state) == "42501";
    const std::string why =
        PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK
            ? "done"
            : PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(conn);
    if (refused) return testing::AssertionSuccess();
    return testing::AssertionFailure() << sql << ": " << why;
}

// An owner's grants beyond README's (every right on every table, to the station and to
// PUBLIC, on a column too) last until the next init, which says what it took away: a station
// never writes the schema's version (that would lock every station and init out) nor a key,
// and never changes or removes what is stored. What README's SQL gives stays.
TEST_F(PostgresArchive, InitTakesAwayEveryRightBeyondReadingAndAdding) {
    ASSERT_TRUE(Ok(owner_->Prepare(true)));
    GrantStationInserts();
    // Every right on every table goes to the station, and writes on the version and keys go to
    // PUBLIC.
    archive_->Sql("GRANT ALL ON ALL TABLES IN SCHEMA public TO molvane_station");
    archive_->Sql("GRANT INSERT, UPDATE ON schema_version, station_keys TO PUBLIC");
    // UPDATE on the whole loggers table is swapped for UPDATE on its identity column alone.
    archive_->Sql("REVOKE UPDATE ON loggers FROM molvane_station");
    archive_->Sql("GRANT UPDATE (identity) ON loggers TO molvane_station");
    // The grants took: the station may insert into schema_version before init.
    EXPECT_EQ(archive_->Sql("SELECT has_table_privilege('molvane_station', 'schema_version', "
                            "'INSERT')::int"),
              1);

    InitReport report;
    ASSERT_TRUE(Ok(owner_->Prepare(true, report)));
    // Whether the report lists this privilege taken on this table from this role.
    const auto taken = [&report](const char* privilege, const char* table, const char* role) {
        for (const RevokedRight& r : report.revoked)
            if (r.privilege == QLatin1String(privilege) && r.table == QLatin1String(table) &&
                r.role == QLatin1String(role))
                return true;
        return false;
    };
    const struct {
        const char* privilege;
        const char* table;
        const char* role;
    } expected[] = {
        {"INSERT", "schema_version", "molvane_station"},
        {"INSERT", "schema_version", "PUBLIC"},
        {"UPDATE", "schema_version", "PUBLIC"},
        {"INSERT", "station_keys", "molvane_station"},
        {"INSERT", "station_keys", "PUBLIC"},
        {"DELETE", "audit_entries", "molvane_station"},
        {"TRUNCATE", "readings", "molvane_station"},
        {"TRIGGER", "downloads", "molvane_station"},
        {"UPDATE", "loggers", "molvane_station"},  // the column's
        {"UPDATE", "readings_default", "molvane_station"},
        {"UPDATE", "logger_overview", "molvane_station"},
    };
    for (const auto& e : expected)
        EXPECT_TRUE(taken(e.privilege, e.table, e.role))
            << e.privilege << " " << e.table << " " << e.role;
    // Nothing README gives is taken: no SELECT anywhere, and no INSERT on the four tables a
    // station fills.
    for (const RevokedRight& r : report.revoked)
        EXPECT_FALSE(
            r.privilege == QLatin1String("SELECT") ||
            (r.privilege == QLatin1String("INSERT") &&
             QStringList{"loggers", "downloads", "readings", "audit_entries"}.contains(r.table)))
            << r.privilege.toStdString() << " " << r.table.toStdString();

    // Each runs as the station after init, and every one must fail with 42501.
    for (const char* sql : {
             "INSERT INTO schema_version VALUES (99)",
             "UPDATE schema_version SET version = 99",
             "INSERT INTO station_keys (station, key_id, public_key) VALUES ('desk 1', 'k', 'p')",
             "DELETE FROM station_keys",
             "UPDATE loggers SET identity = 'x'",
             "UPDATE readings_default SET temp = 0",
             "UPDATE logger_overview SET identity = 'x'",
             "DELETE FROM downloads",
             "TRUNCATE readings",
             "DELETE FROM audit_entries",
         })
        EXPECT_TRUE(StationRefused(sql));

    // Reading and adding stay; a second init finds nothing to take.
    std::unique_ptr<ArchiveStore> station = OpenStation();
    ASSERT_TRUE(station);
    ImportCounts counts;
    // A station's import after init still adds its three readings.
    EXPECT_TRUE(Ok(station->Import(MakeDownload("UTH0000001", MonthFromNow(0), 3), counts)));
    EXPECT_EQ(counts.readingsNew, 3);
    AuditEntry made;
    EXPECT_TRUE(Ok(station->AppendAudit(Draft(QStringLiteral("desk 1"), 1), nullptr, made)));
    ASSERT_TRUE(Ok(owner_->Prepare(true, report)));
    // The second init finds no right to take.
    EXPECT_TRUE(report.revoked.empty());
    EXPECT_TRUE(Ok(station->Prepare(false)));

    // An archive a station locked out before: init says how its owner lets everyone in again.
    archive_->Sql("INSERT INTO schema_version VALUES (99)");
    const ArchiveResult locked = owner_->Prepare(true);
    EXPECT_EQ(locked.code, ArchiveCode::kNewerSchema);
    // The detail names the DELETE that lowers the version back.
    EXPECT_TRUE(
        locked.detail.contains(QStringLiteral("DELETE FROM schema_version WHERE version > %1")
                                   .arg(ArchiveSchemaVersion())))
        << locked.detail.toStdString();
    // Runs that statement, after which init succeeds.
    archive_->Sql("DELETE FROM schema_version WHERE version > " +
                  std::to_string(ArchiveSchemaVersion()));
    EXPECT_TRUE(Ok(owner_->Prepare(true)));
}

}  // namespace
