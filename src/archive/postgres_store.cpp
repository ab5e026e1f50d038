/*
 * Stores the archive in PostgreSQL through libpq. A PostgresStore owns one connection, and each
 * public call first passes Ready, which reconnects or rolls back any transaction still open. The
 * call then runs its statements in a Transaction that rolls back unless committed. Readings go in
 * as one binary COPY per download, skipping times already stored, and come back in binary result
 * format, with timestamps carried as microseconds from 2000 and converted to Unix seconds. The
 * owner's Prepare updates the schema, strips rights beyond SELECT and the stations' inserts, and
 * makes monthly partitions of readings in short, lock-limited batches serialised on one advisory
 * lock; audit entries are appended under a per-station advisory lock.
 */
#include "archive/postgres_store.h"

#include <libpq-fe.h>

#include <QtEndian>
#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>

#include "archive/archive_schema.h"
#include "recording/logger_kind.h"

namespace {

// Schema steps and the making of partitions take this lock, so two stations never run them at
// once; importers that make no partition never wait for it.
constexpr const char* kLockSql = "SELECT pg_advisory_xact_lock(5574481593602093361)";

// A reading another importer stored between our look and our COPY makes the import start over.
constexpr int kImportAttempts = 5;

// Binary timestamps count microseconds from 2000-01-01 UTC.
constexpr std::int64_t kPgEpochOffset = 946684800;
// Example: the Unix time 946684801 is sent as (946684801 − 946684800) × 1000000 = 1000000
// microseconds, and read back by the reverse division and addition.
constexpr std::int64_t kMicros = 1000000;

// Partitions are made for the months from kMonthsBack before this one through kMonthsAhead
// after it, and no others: a reading outside them (a garbled clock, a recording running on for
// centuries) stays in the default partition, where every query still finds it.
constexpr int kMonthsBack = 24;
// With the current month numbered N, the window runs from N − 24 through N + 12, 37 months in all;
// WindowAroundNow returns these bounds.
constexpr int kMonthsAhead = 12;

// The owner's work on partitions goes a few months to a transaction, each waiting at most
// kLockWait for its locks: stations wait for init no longer than one batch, and init gives way
// to a station's long import (trying a batch again a few times) instead of queueing them all
// behind it.
constexpr int kMonthsPerBatch = 6;
// SET LOCAL lasts only for the transaction InShortTransactions opens. A lock wait beyond it fails
// with 55P03, which Failure turns into kBusy, and the loop tries again.
constexpr const char* kLockWait = "SET LOCAL lock_timeout = '2s'";
// Used by Prepare for every owner step; the months of a file before an import get a single attempt
// instead.
constexpr int kBatchAttempts = 5;
// Slept before each attempt but the first: five attempts add four pauses, two seconds in all, on
// top of the lock waits.
constexpr auto kBatchPause = std::chrono::milliseconds(500);

// What a station's role may do beyond reading: insert into these (readings through its
// partitions too). Every other right a role but the owner holds on the archive's relations is
// taken away by init: schema_version and station_keys are the owner's, and nothing stored is
// ever changed or removed by a station.
constexpr const char* kArchiveRelations =
    "{schema_version,station_keys,loggers,downloads,readings,audit_entries,logger_overview}";
// Sent as $2 of kExcessRights (kArchiveRelations is $1): on these relations, and on every
// partition of readings, a role's INSERT is left in place. Both are text-array literals whose
// names need no quoting.
constexpr const char* kStationInserts = "{loggers,downloads,readings,audit_entries}";

// Lets PgResult free each libpq result with PQclear when it leaves scope, on every early return
// too.
struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

// libpq's own messages run over several indented lines.
QString OneLine(const char* text) {
    // A null pointer becomes an empty string; simplified() joins the lines and collapses each run
    // of whitespace into one space.
    return QString::fromUtf8(text ? text : "").simplified();
}

template <typename T>
T FromBigEndian(const char* bytes) {
    // Binary results and the COPY stream carry integers most significant byte first; this reads
    // one straight from the cell's bytes.
    return qFromBigEndian<T>(bytes);
}

template <typename T>
void AppendBigEndian(std::string& out, T value) {
    char bytes[sizeof value];
    // Writes the value most significant byte first into the local buffer, then appends exactly
    // sizeof value bytes: 2 for int16, 4 for int32, 8 for int64.
    qToBigEndian(value, bytes);
    out.append(bytes, sizeof value);
}

long long TextInt(const PGresult* result, int row, int column) {
    const char* text = PQgetvalue(result, row, column);
    long long value = 0;
    // Text-format cell: from_chars leaves value at 0 when the text is empty or not a number.
    // PQgetvalue gives an empty string for NULL, so a NULL cell reads as 0.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

float TextFloat(const PGresult* result, int row, int column) {
    const char* text = PQgetvalue(result, row, column);
    float value = 0;
    // Same rule as TextInt: empty or unparsable text, NULL included, reads as 0.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

bool TextBool(const PGresult* result, int row, int column) {
    // Text-format booleans come as t or f; anything else, NULL's empty string included, reads as
    // false.
    return PQgetvalue(result, row, column)[0] == 't';
}

bool IsMissing(float value) {
    // Written as a negated greater-than so that NaN, for which every comparison is false, counts
    // as missing, as does every value at or below kMissingReading.
    return !(value > kMissingReading);
}

// Statement parameters: text, NULL or binary (the file's bytes, sent as they are).
class Params {
  public:
    // Each parameter appends one entry to all three vectors, so index i of each describes $i+1.
    // The NULL and binary marks are set afterwards on the entry just added.
    Params& Text(std::string value) {
        values_.push_back(std::move(value));
        nulls_.push_back(false);
        binary_.push_back(0);
        return *this;
    }
    Params& Text(const QString& value) { return Text(value.toStdString()); }
    // Integers and floats go as decimal text and the server parses them into the column's type,
    // since Exec passes no parameter types.
    Params& Int(long long value) { return Text(std::to_string(value)); }
    Params& Bool(bool value) { return Text(std::string(value ? "t" : "f")); }
    Params& Float(float value) {
        char text[32];
        // to_chars without a format writes the shortest text that reads back as the same float,
        // well within 32 characters.
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return Text(std::string(text, end));
    }
    Params& Null() {
        // An empty string marked null: Exec passes a null pointer for it, which libpq sends as SQL
        // NULL.
        Text(std::string());
        nulls_.back() = true;
        return *this;
    }
    Params& OptionalFloat(const std::optional<float>& value) {
        return value ? Float(*value) : Null();
    }
    // The placeholder the next parameter takes: $1, $2, ... (put together without a string's
    // insertion at its front, which GCC 12 at -O3 takes for an overlapping copy).
    std::string NextPlaceholder() const {
        char text[24] = {'$'};
        // Counts the parameters already added, so it must be called before the parameter it names
        // is pushed: with two in place it yields $3.
        const auto end = std::to_chars(text + 1, text + sizeof text, values_.size() + 1).ptr;
        return std::string(text, end);
    }
    Params& Bytes(const QByteArray& bytes) {
        // Marked binary (format 1), so the bytes reach a bytea column as they are, with no
        // escaping and with zero bytes kept.
        Text(bytes.toStdString());
        binary_.back() = 1;
        return *this;
    }

    PGresult* Exec(PGconn* conn, const char* sql, int resultFormat) const {
        std::vector<const char*> values;
        std::vector<int> lengths;
        // The pointers point into values_, so they stay valid only while this Params lives
        // unchanged; libpq uses the lengths only for binary parameters.
        for (size_t i = 0; i < values_.size(); ++i) {
            values.push_back(nulls_[i] ? nullptr : values_[i].data());
            lengths.push_back(static_cast<int>(values_[i].size()));
        }
        // Null types let the server infer each parameter's type from the statement; resultFormat 1
        // asks for binary columns, 0 for text.
        return PQexecParams(conn, sql, static_cast<int>(values_.size()), nullptr, values.data(),
                            lengths.data(), binary_.data(), resultFormat);
    }

  private:
    std::vector<std::string> values_;
    // Parallel to values_: true where that parameter is SQL NULL.
    std::vector<bool> nulls_;
    // Parallel to values_: 1 where that parameter goes in binary format, as an int array because
    // libpq takes the formats that way.
    std::vector<int> binary_;
};

// Months counted from year 0, so a range of them is a range of numbers.
using MonthNumber = int;

MonthNumber MonthOf(time64 t) {
    using namespace std::chrono;
    // Example: 2024-03-15 gives 2024 × 12 + 3 − 1 = 24290. Every day of March 2024 gives the same
    // number, and April is simply 24291.
    const year_month_day day{floor<days>(sys_seconds{seconds{t}})};
    return static_cast<int>(day.year()) * 12 + static_cast<int>(unsigned(day.month())) - 1;
}

time64 MonthStart(MonthNumber month) {
    using namespace std::chrono;
    // The inverse of MonthOf, at the first of the month, 00:00 UTC: 24290 gives year 24290 / 12 =
    // 2024 and month 24290 % 12 + 1 = 3. Month m + 1 rolls into January by itself, as 24299 + 1 =
    // 24300 is January 2025.
    const sys_days day{year{month / 12} / std::chrono::month{unsigned(month % 12 + 1)} / 1};
    return duration_cast<seconds>(day.time_since_epoch()).count();
}

// The months partitions are made for, as of now.
struct MonthWindow {
    MonthNumber first, now, last;
};

MonthWindow WindowAroundNow() {
    // std::time counts UTC seconds, so the window's months are UTC months, matching the session
    // zone Setup sets.
    const MonthNumber now = MonthOf(std::time(nullptr));
    return {now - kMonthsBack, now, now + kMonthsAhead};
}

std::string PartitionName(MonthNumber month) {
    // 24290 gives readings_y2024m03: letters, digits and underscores only, so the name goes
    // unquoted into DDL and into array literals.
    return QString::asprintf("readings_y%04dm%02d", month / 12, month % 12 + 1).toStdString();
}

// A partition bound as DDL takes it: a literal, since DDL has no parameters. It is made of
// numbers only.
std::string BoundLiteral(MonthNumber month) {
    // 24290 gives '2024-03-01 00:00:00+00'; the explicit +00 fixes the bound as one instant
    // whatever zone the session has.
    return QString::asprintf("'%04d-%02d-01 00:00:00+00'", month / 12, month % 12 + 1)
        .toStdString();
}

// An ArchiveStore over one libpq connection, which it owns and closes on destruction; copying is
// deleted so no two objects finish the same connection.
class PostgresStore final : public ArchiveStore {
  public:
    explicit PostgresStore(PGconn* conn) : conn_(conn) {}
    ~PostgresStore() override { PQfinish(conn_); }
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    // Session settings: run after connecting, and again by Ready after PQreset, since a new
    // session has none of them.
    ArchiveResult Setup();

    ArchiveResult Prepare(bool ownerWork, InitReport& report) override;
    ArchiveResult Import(const ArchiveDownload& download, ImportCounts& counts) override;
    ArchiveResult Loggers(std::vector<ArchivedLogger>& loggers) override;
    ArchiveResult LoggerNames(std::vector<ArchivedLogger>& loggers) override;
    ArchiveResult Downloads(std::optional<int> loggerId,
                            std::vector<DownloadFacts>& downloads) override;
    ArchiveResult Readings(const ReadingQuery& query,
                           std::vector<HistoryReading>& readings) override;
    ArchiveResult AppendAudit(const AuditEntry& draft, const StationKeyPair* key, AuditEntry& made,
                              const AuditEntry* continues) override;
    ArchiveResult AddAuditEntries(const std::vector<AuditEntry>& entries) override;
    ArchiveResult LastAuditNumber(const QString& station, qint64& number) override;
    ArchiveResult AuditEntries(const AuditQuery& query, std::vector<AuditEntry>& entries) override;
    ArchiveResult RegisterStationKey(const RegisteredKey& key) override;
    ArchiveResult StationKeys(std::vector<RegisteredKey>& keys) override;

  private:
    // Holds off every other appender to the station's chain until the transaction ends.
    ArchiveResult LockChain(const QString& station);
    // Writes one finished entry as it is, hash and signature included; an entry whose station and
    // number are already stored is passed over without error.
    ArchiveResult InsertAudit(const AuditEntry& entry);
    // Rolls back on leaving a scope unless committed, so a failed call leaves nothing behind.
    class Transaction {
      public:
        explicit Transaction(PostgresStore& store) : store_(store) {}
        ~Transaction() {
            // Only a BEGIN that succeeded sets open_, so a failed Begin never sends a ROLLBACK for
            // a transaction it did not start.
            if (open_) store_.Rollback();
        }
        ArchiveResult Begin() {
            const ArchiveResult result = store_.Run("BEGIN");
            open_ = result.ok();
            return result;
        }
        ArchiveResult Commit() {
            // Cleared before COMMIT is sent, so the destructor never sends a ROLLBACK after a
            // COMMIT, whatever its outcome; Ready rolls back any transaction still open at the
            // next call.
            open_ = false;
            return store_.Run("COMMIT");
        }

      private:
        PostgresStore& store_;
        bool open_ = false;
    };

    ArchiveResult Ready();
    // Also stores the SQLSTATE in lastState_, which Import reads after each attempt to decide
    // whether to start over.
    ArchiveResult Failure(const PGresult* result);
    ArchiveResult Run(const char* sql);
    ArchiveResult Query(const char* sql, const Params& params, PgResult& result,
                        int resultFormat = 0);
    ArchiveResult Query(const std::string& sql, const Params& params, PgResult& result,
                        int resultFormat = 0) {
        return Query(sql.c_str(), params, result, resultFormat);
    }
    void Rollback();

    ArchiveResult OwnsReadings(bool& owns);
    ArchiveResult PrepareSchema();
    ArchiveResult TakeAwayRights(std::vector<RevokedRight>& revoked);
    ArchiveResult MissingMonths(std::vector<MonthNumber>& months);
    ArchiveResult MakeMonths(const std::vector<MonthNumber>& wanted);
    ArchiveResult MakeMonthsInBatches(std::vector<MonthNumber> months, int attempts);
    // Runs work in transactions of its own, each waiting at most kLockWait for a lock, until
    // one ends without meeting a lock held too long, at most attempts times.
    ArchiveResult InShortTransactions(int attempts, const std::function<ArchiveResult()>& work);
    // Best effort: it returns nothing, and its failures never become Import's result.
    void MakeMonthsOfFile(const ArchiveDownload& download);
    ArchiveResult ImportOnce(const ArchiveDownload& download, ImportCounts& counts);
    ArchiveResult CopyReadings(const std::string& data);

    // Owned: closed by the destructor with PQfinish; PQreset in Ready reconnects this same object.
    PGconn* conn_;
    std::string lastState_;  // SQLSTATE of the last failure
    // Filled by OwnsReadings once the query finds the table; empty until then, and so while the
    // readings table does not exist.
    std::optional<bool> ownsReadings_;
};

ArchiveResult PostgresStore::Setup() {
    // Server notices are discarded instead of being printed by libpq's default processor.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Binary timestamps are read and written as 64-bit microsecond counts, which holds only on a
    // server keeping integer datetimes. Any other server is refused here, before any reading is
    // touched.
    const char* integerTimes = PQparameterStatus(conn_, "integer_datetimes");
    if (!integerTimes || std::strcmp(integerTimes, "on") != 0)
        return {ArchiveCode::kFailed, QStringLiteral("the server does not keep integer times")};
    // Month bounds and date_trunc follow the session's zone; times go in and out as UTC.
    if (auto r = Run("SET TimeZone = 'UTC'"); !r) return r;
    // Until autovacuum has analysed a freshly filled partition the planner guesses few rows
    // and sorts a logger's readings; with the default 4 MB that sort spills to disk.
    return Run("SET work_mem = '32MB'");
}

// A connection the server dropped is made again at the start of the next call.
ArchiveResult PostgresStore::Ready() {
    if (PQstatus(conn_) != CONNECTION_OK) {
        // PQreset closes and reopens with the same parameters. The old session's settings go with
        // it, so Setup runs again.
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK)
            return {ArchiveCode::kUnreachable, OneLine(PQerrorMessage(conn_))};
        return Setup();
    }
    // A transaction still open from before is rolled back, so each public call starts outside a
    // transaction.
    if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Rollback();
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::Failure(const PGresult* result) {
    // Without a result (no memory, or the connection lost), the SQLSTATE is empty and the detail
    // comes from the connection's own message.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    lastState_ = state ? state : "";
    QString detail;
    if (result) {
        const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
        detail = OneLine(primary ? primary : PQresultErrorMessage(result));
    }
    if (detail.isEmpty()) detail = OneLine(PQerrorMessage(conn_));
    ArchiveCode code = ArchiveCode::kFailed;
    // 42501 is insufficient privilege; class 08 states are connection errors, and 57P01 to 57P03
    // are server shutdown or start-up. A connection no longer OK counts as unreachable whatever
    // the state.
    if (lastState_ == "42501") {
        code = ArchiveCode::kNotAllowed;
    } else if (lastState_ == "55P03") {  // lock_timeout
        code = ArchiveCode::kBusy;
    } else if (lastState_.starts_with("08") || lastState_ == "57P01" || lastState_ == "57P02" ||
               lastState_ == "57P03" || PQstatus(conn_) != CONNECTION_OK) {
        code = ArchiveCode::kUnreachable;
    }
    return {code, detail};
}

ArchiveResult PostgresStore::Run(const char* sql) {
    const PgResult result(PQexec(conn_, sql));
    // A null result counts as a fatal error; both the command and the row-returning status count
    // as success.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return Failure(result.get());
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::Query(const char* sql, const Params& params, PgResult& result,
                                   int resultFormat) {
    // The result is kept in the caller's result even on failure, and Failure reads its error
    // fields from it.
    result.reset(params.Exec(conn_, sql, resultFormat));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return Failure(result.get());
    return ArchiveResult::Ok();
}

void PostgresStore::Rollback() {
    // Nothing is sent on a broken connection or outside a transaction; the ROLLBACK's own result
    // is freed unread.
    if (PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE)
        PQclear(PQexec(conn_, "ROLLBACK"));
}

// Asked once per connection, once the table is there: its owner does not change.
ArchiveResult PostgresStore::OwnsReadings(bool& owns) {
    if (!ownsReadings_) {
        PgResult result;
        // pg_has_role with USAGE is true for the owning role itself and for a role that inherits
        // its rights, so ownership through a group role counts.
        if (auto r = Query("SELECT pg_has_role(current_user, relowner, 'USAGE') FROM pg_class "
                           "WHERE oid = to_regclass('readings')",
                           Params(), result);
            !r)
            return r;
        // No row means readings does not exist yet: nothing is cached, the next call asks again,
        // and owns is false for now.
        if (PQntuples(result.get()) == 1) ownsReadings_ = TextBool(result.get(), 0, 0);
    }
    owns = ownsReadings_.value_or(false);
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::InShortTransactions(int attempts,
                                                 const std::function<ArchiveResult()>& work) {
    ArchiveResult result;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kBatchPause);
        // A fresh Transaction each attempt: leaving the loop body rolls a failed attempt back
        // before the pause and the next BEGIN.
        Transaction transaction(*this);
        result = transaction.Begin();
        if (result) result = Run(kLockWait);
        if (result) result = work();
        if (result) result = transaction.Commit();
        // Only kBusy, a lock wait past kLockWait, is tried again; success and every other failure
        // return at once. After the last attempt the kBusy result is returned.
        if (result.code != ArchiveCode::kBusy) return result;
    }
    return result;
}

// Takes kLockSql, then creates the schema or brings it to this program's version.
ArchiveResult PostgresStore::PrepareSchema() {
    // pg_advisory_xact_lock holds until the transaction ends, so every caller runs this inside
    // one, and the lock lasts through its COMMIT.
    if (auto r = Run(kLockSql); !r) return r;
    // Looked up before any CREATE: a station may not create, not even "if not exists".
    PgResult found;
    if (auto r = Query("SELECT to_regclass('schema_version') IS NOT NULL", Params(), found); !r)
        return r;
    // Only a missing table is created, so a station without CREATE rights gets past here whenever
    // the table exists.
    if (!TextBool(found.get(), 0, 0)) {
        if (auto r = Run("CREATE TABLE schema_version (version integer NOT NULL)"); !r) return r;
    }
    PgResult stored;
    if (auto r = Query("SELECT coalesce(max(version), 0), count(*) FROM schema_version", Params(),
                       stored);
        !r)
        return r;
    // An empty table reads as version 0 through coalesce, so a new archive runs every migration.
    const int version = static_cast<int>(TextInt(stored.get(), 0, 0));
    const int target = ArchiveSchemaVersion();
    if (version > target) {
        QString detail = QStringLiteral("schema version %1, this program knows up to %2")
                             .arg(version)
                             .arg(target);
        // Every version of init leaves one row: more were added by a role that could write
        // there (a station, before init took that right away).
        if (TextInt(stored.get(), 0, 1) > 1) {
            // Example: target 4 with rows 4 and 7 stored gives version 7 and count 2, and the hint
            // names the DELETE of versions above 4.
            detail += QStringLiteral(
                          "; the table holds %1 versions, one written by init: the "
                          "owner removes the others (DELETE FROM schema_version "
                          "WHERE version > %2, if %2 is the version init wrote)")
                          .arg(TextInt(stored.get(), 0, 1))
                          .arg(target);
        }
        return {ArchiveCode::kNewerSchema, detail};
    }
    if (version < target) {
        // Example: stored 2 and target 4 run every step numbered above 2, in the order
        // PostgresMigrations lists them. A failed step returns, and the caller's rollback takes
        // back the steps already run.
        for (const Migration& step : PostgresMigrations()) {
            if (step.version <= version) continue;
            if (auto r = Run(step.sql); !r) return r;
        }
        PgResult written;
        // Emptied before the single row is written, so after a migration the table holds exactly
        // the target version.
        if (auto r = Run("DELETE FROM schema_version"); !r) return r;
        if (auto r = Query("INSERT INTO schema_version (version) VALUES ($1)", Params().Int(target),
                           written);
            !r)
            return r;
    }
    // Equal versions change nothing.
    return ArchiveResult::Ok();
}

namespace {

// Every right a role other than the owner holds on the archive's relations (readings'
// partitions included), on a table or on any of its columns, beyond SELECT and a station's
// INSERT; with the statement that takes it away. CASCADE takes along what a role passed on.
constexpr const char* kExcessRights = R"sql(
WITH archive AS (
  SELECT c.oid, c.relowner, c.relacl,
         c.oid IN (SELECT to_regclass(n) FROM unnest($2::text[]) AS n)
           OR c.oid IN (SELECT inhrelid FROM pg_inherits
                         WHERE inhparent = to_regclass('readings')) AS adds
    FROM pg_class c
   WHERE c.oid IN (SELECT to_regclass(n) FROM unnest($1::text[]) AS n)
      OR c.oid IN (SELECT inhrelid FROM pg_inherits WHERE inhparent = to_regclass('readings'))
), granted AS (
  SELECT a.oid, a.relowner, a.adds, g.grantee, g.privilege_type
    FROM archive a CROSS JOIN LATERAL aclexplode(a.relacl) g
  UNION
  SELECT a.oid, a.relowner, a.adds, g.grantee, g.privilege_type
    FROM archive a JOIN pg_attribute t ON t.attrelid = a.oid
         CROSS JOIN LATERAL aclexplode(t.attacl) g
), excess AS (
  SELECT privilege_type, oid::regclass::text AS relation,
         CASE WHEN grantee = 0 THEN 'PUBLIC' ELSE pg_get_userbyid(grantee)::text END AS grantee_name,
         CASE WHEN grantee = 0 THEN 'PUBLIC' ELSE quote_ident(pg_get_userbyid(grantee)) END
           AS grantee_sql
    FROM granted
   WHERE grantee <> relowner AND privilege_type <> 'SELECT'
     AND NOT (privilege_type = 'INSERT' AND adds)
)
SELECT privilege_type, relation, grantee_name,
       format('REVOKE %s ON TABLE %s FROM %s CASCADE', privilege_type, relation, grantee_sql)
  FROM excess ORDER BY relation, grantee_name, privilege_type
)sql";

}  // namespace

// Run by the owner at every init: a right given since (an owner's GRANT ... ON ALL TABLES, a
// default privilege, a grant to PUBLIC) never outlasts the next init.
ArchiveResult PostgresStore::TakeAwayRights(std::vector<RevokedRight>& revoked) {
    revoked.clear();
    // The same query runs twice, before and after the REVOKEs, with kArchiveRelations as $1 and
    // kStationInserts as $2.
    const auto excess = [this](PgResult& rows) {
        return Query(
            kExcessRights,
            Params().Text(std::string(kArchiveRelations)).Text(std::string(kStationInserts)), rows);
    };
    PgResult found;
    if (auto r = excess(found); !r) return r;
    for (int row = 0; row < PQntuples(found.get()); ++row) {
        // Column 3 is the REVOKE the query itself formatted: the relation as regclass text, and
        // the grantee quoted by quote_ident, or PUBLIC.
        if (auto r = Run(PQgetvalue(found.get(), row, 3)); !r) return r;
        // Each right taken is reported as privilege, relation and grantee, in the query's order.
        revoked.push_back({QString::fromUtf8(PQgetvalue(found.get(), row, 0)),
                           QString::fromUtf8(PQgetvalue(found.get(), row, 1)),
                           QString::fromUtf8(PQgetvalue(found.get(), row, 2))});
    }
    // A grant made by a role the owner cannot revoke for stays: said, not passed over.
    PgResult left;
    if (auto r = excess(left); !r) return r;
    // Only the first remaining right is named. The work then fails with kFailed, so
    // InShortTransactions rolls the transaction back, REVOKEs included.
    if (PQntuples(left.get()) > 0) {
        return {ArchiveCode::kFailed, QStringLiteral("%1 still may %2 on %3 after REVOKE")
                                          .arg(QString::fromUtf8(PQgetvalue(left.get(), 0, 2)),
                                               QString::fromUtf8(PQgetvalue(left.get(), 0, 0)),
                                               QString::fromUtf8(PQgetvalue(left.get(), 0, 1)))};
    }
    return ArchiveResult::Ok();
}

// Keeps of months those that have no partition yet.
ArchiveResult PostgresStore::MissingMonths(std::vector<MonthNumber>& months) {
    if (months.empty()) return ArchiveResult::Ok();
    // Builds a text-array literal: months 24290 and 24291 give
    // {readings_y2024m03,readings_y2024m04}. The early return guarantees at least one name, so
    // back() finds the trailing comma to replace.
    std::string names = "{";
    for (const MonthNumber m : months) names += PartitionName(m) + ",";
    names.back() = '}';
    PgResult missing;
    // to_regclass gives NULL for a name with no relation, so only the absent partitions come back.
    if (auto r = Query("SELECT n FROM unnest($1::text[]) AS n WHERE to_regclass(n) IS NULL",
                       Params().Text(names), missing);
        !r)
        return r;
    std::unordered_set<std::string> absent;
    for (int row = 0; row < PQntuples(missing.get()); ++row)
        absent.insert(PQgetvalue(missing.get(), row, 0));
    // Months whose partition already exists are dropped; the rest keep their order.
    std::erase_if(months, [&absent](MonthNumber m) { return !absent.contains(PartitionName(m)); });
    return ArchiveResult::Ok();
}

// Makes the monthly partitions missing among months; in a transaction that holds kLockSql.
// Readings a station put into the default partition for such a month move into it first:
// PostgreSQL makes no partition while the default holds rows of its range.
ArchiveResult PostgresStore::MakeMonths(const std::vector<MonthNumber>& wanted) {
    std::vector<MonthNumber> months = wanted;
    // Checked again here, under kLockSql, because another session may have made a partition since
    // the caller's check outside the lock.
    if (auto r = MissingMonths(months); !r || months.empty()) return r;
    // Keeps importers out of the default partition until the moved months are attached.
    if (auto r = Run("LOCK TABLE readings_default IN EXCLUSIVE MODE"); !r) return r;
    for (const MonthNumber m : months) {
        const std::string name = PartitionName(m);
        // LIKE readings INCLUDING ALL gives the table the shape of readings, so the ATTACH below
        // accepts it.
        if (auto r = Run(("CREATE TABLE " + name + " (LIKE readings INCLUDING ALL)").c_str()); !r)
            return r;
        PgResult moved;
        // Moves the month's rows in one statement. The half-open range [MonthStart(m),
        // MonthStart(m + 1)) is the range ATTACH gives the partition, so none of its rows stays in
        // the default partition.
        if (auto r = Query("WITH moved AS (DELETE FROM readings_default WHERE t >= to_timestamp($1)"
                           " AND t < to_timestamp($2) RETURNING *) INSERT INTO " +
                               name + " SELECT * FROM moved",
                           Params().Int(MonthStart(m)).Int(MonthStart(m + 1)), moved);
            !r)
            return r;
        // FROM is inclusive and TO exclusive, matching the move above; the bounds are literals
        // built from numbers by BoundLiteral.
        if (auto r = Run(("ALTER TABLE readings ATTACH PARTITION " + name + " FOR VALUES FROM (" +
                          BoundLiteral(m) + ") TO (" + BoundLiteral(m + 1) + ")")
                             .c_str());
            !r)
            return r;
    }
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::MakeMonthsInBatches(std::vector<MonthNumber> months, int attempts) {
    std::sort(months.begin(), months.end());
    // Sorted and made unique, so a month listed twice by Prepare (in the window and found in the
    // default partition) is made once.
    months.erase(std::unique(months.begin(), months.end()), months.end());
    if (auto r = MissingMonths(months); !r) return r;
    // Example: 14 missing months make three batches of 6, 6 and 2 months, each in its own
    // transaction with its own attempts.
    for (size_t at = 0; at < months.size(); at += kMonthsPerBatch) {
        const auto end =
            months.begin() + std::ptrdiff_t(std::min(at + kMonthsPerBatch, months.size()));
        const std::vector<MonthNumber> batch(months.begin() + std::ptrdiff_t(at), end);
        if (auto r = InShortTransactions(attempts,
                                         [&] {
                                             // Each batch takes kLockSql inside its transaction,
                                             // as MakeMonths requires. A wait for it past
                                             // kLockWait fails the batch with kBusy, and the batch
                                             // is tried again.
                                             if (auto locked = Run(kLockSql); !locked)
                                                 return locked;
                                             return MakeMonths(batch);
                                         });
            !r)
            return r;
    }
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::Prepare(bool ownerWork, InitReport& report) {
    report = InitReport();
    if (auto r = Ready(); !r) return r;
    // A station only brings the schema up to date, in one ordinary transaction with no lock
    // timeout; rights and partitions are the owner's work.
    if (!ownerWork) {
        Transaction transaction(*this);
        if (auto r = transaction.Begin(); !r) return r;
        if (auto r = PrepareSchema(); !r) return r;
        return transaction.Commit();
    }

    // The owner's init holds no lock for long and waits for none for long: a station importing
    // meanwhile is held up for one step at most.
    if (auto r = InShortTransactions(kBatchAttempts, [this] { return PrepareSchema(); }); !r)
        return r;
    bool owns = false;
    // Asked after the schema step, since before it the table may not exist and the answer would be
    // false.
    if (auto r = OwnsReadings(owns); !r) return r;
    if (!owns) {
        return {ArchiveCode::kNotAllowed,
                QStringLiteral("must be owner of table readings to make its partitions")};
    }
    // TakeAwayRights clears report.revoked first, so a retried attempt reports only what its own
    // REVOKEs took.
    if (auto r = InShortTransactions(kBatchAttempts,
                                     [this, &report] { return TakeAwayRights(report.revoked); });
        !r)
        return r;

    // This month through kMonthsAhead, and the earlier months of the window whose readings
    // wait in the default partition.
    const MonthWindow window = WindowAroundNow();
    std::vector<MonthNumber> months;
    // Example: with the current month at 24290 this adds 24290 through 24302. Earlier months get a
    // partition only if the default partition holds readings of them.
    for (MonthNumber m = window.now; m <= window.last; ++m) months.push_back(m);
    PgResult held;
    // date_trunc follows the session's UTC zone, so each row is the epoch of a month's start,
    // which MonthOf turns back into a month number.
    if (auto r =
            Query("SELECT DISTINCT extract(epoch from date_trunc('month', t))::bigint "
                  "FROM readings_default WHERE t >= to_timestamp($1) AND t < to_timestamp($2)",
                  Params().Int(MonthStart(window.first)).Int(MonthStart(window.last + 1)), held);
        !r)
        return r;
    for (int row = 0; row < PQntuples(held.get()); ++row)
        months.push_back(MonthOf(TextInt(held.get(), row, 0)));
    return MakeMonthsInBatches(months, kBatchAttempts);
}

// Before an owner's import: the file's months within the window get their partitions, a batch
// to a short transaction. Nothing depends on it (rows go to the default partition otherwise),
// so a failure here is left for the import to meet or for the next init to mend.
void PostgresStore::MakeMonthsOfFile(const ArchiveDownload& download) {
    // Precondition: readings is not empty, as Import checks before calling. The earliest and
    // latest times bound the months.
    const auto [low, high] = std::minmax_element(
        download.readings.begin(), download.readings.end(),
        [](const StoredReading& a, const StoredReading& b) { return a.time < b.time; });
    const MonthWindow window = WindowAroundNow();
    std::vector<MonthNumber> months;
    // Clamped to the window: a file wholly outside it adds no month, and one spanning it gets only
    // the window's months.
    for (MonthNumber m = std::max(MonthOf(low->time), window.first);
         m <= std::min(MonthOf(high->time), window.last); ++m)
        months.push_back(m);
    // One attempt per batch, so an import does not wait through retries.
    MakeMonthsInBatches(months, 1);
}

ArchiveResult PostgresStore::Import(const ArchiveDownload& download, ImportCounts& counts) {
    counts = ImportCounts();
    // Counts start cleared, so a call that fails, or finds the file archived before, reports no
    // new download and no new readings.
    counts.readingsInFile = static_cast<int>(download.readings.size());
    if (auto r = Ready(); !r) return r;
    bool owns = false;
    // A failing OwnsReadings counts as not owning. Partitions are made only for the owner, and
    // only when there is a reading.
    if (!download.readings.empty() && OwnsReadings(owns) && owns) MakeMonthsOfFile(download);
    ArchiveResult result;
    for (int attempt = 0; attempt < kImportAttempts; ++attempt) {
        // Each attempt is a whole transaction from the start: the logger, the download row and the
        // stored times are all looked up again.
        result = ImportOnce(download, counts);
        // Another importer stored some of these readings first, or the two deadlocked.
        const bool raced = lastState_ == "23505" || lastState_ == "40P01" || lastState_ == "40001";
        // At most kImportAttempts tries. ImportOnce clears lastState_ first, so a state left by an
        // earlier call never counts as a race.
        if (result.ok() || !raced) break;
    }
    return result;
}

ArchiveResult PostgresStore::ImportOnce(const ArchiveDownload& download, ImportCounts& counts) {
    lastState_.clear();
    Transaction transaction(*this);
    if (auto r = transaction.Begin(); !r) return r;
    const std::string identity = download.identity.toStdString();
    PgResult logger;
    // ON CONFLICT DO NOTHING returns nothing for a logger already known, so the id is read by the
    // SELECT below either way. A known logger keeps the kind it was first stored with.
    if (auto r = Query("INSERT INTO loggers (identity, kind) VALUES ($1, $2) "
                       "ON CONFLICT (identity) DO NOTHING",
                       Params().Text(identity).Int(download.kind), logger);
        !r)
        return r;
    if (auto r =
            Query("SELECT id FROM loggers WHERE identity = $1", Params().Text(identity), logger);
        !r)
        return r;
    const long long loggerId = TextInt(logger.get(), 0, 0);

    const ArchiveLimits& limits = download.limits;
    Params facts;
    facts.Int(loggerId)
        .Text(download.sha256)
        .Text(download.station)
        .Int(download.importedAt)
        .Int(download.start);
    // A stop time of 0 is stored as NULL.
    if (download.stop != 0) {
        facts.Int(download.stop);
    } else {
        facts.Null();
    }
    // The order of these 23 values is the order of $1 to $23 in the INSERT below; a new column
    // needs its value at the same place in both.
    facts.Int(download.interval)
        .Bool(download.partial)
        .Text(download.description)
        .Int(static_cast<long long>(download.readings.size()))
        .OptionalFloat(download.tempMax)
        .OptionalFloat(download.tempMin)
        .OptionalFloat(download.tempAvg)
        .OptionalFloat(download.humiMax)
        .OptionalFloat(download.humiMin)
        .OptionalFloat(download.humiAvg)
        .Bool(limits.tempOn)
        .Float(limits.tempLower)
        .Float(limits.tempUpper)
        .Bool(limits.humiOn)
        .Float(limits.humiLower)
        .Float(limits.humiUpper)
        .Bytes(download.fileBytes);
    PgResult inserted;
    // The conflict on sha256 is what makes importing the same file again a no-op.
    if (auto r = Query("INSERT INTO downloads (logger_id, sha256, station, imported_at, "
                       "start_time, stop_time, interval_s, partial, description, reading_count, "
                       "temp_max, temp_min, temp_avg, humi_max, humi_min, humi_avg, temp_alarm, "
                       "temp_lower, temp_upper, humi_alarm, humi_lower, humi_upper, file) "
                       "VALUES ($1, $2, $3, to_timestamp($4), to_timestamp($5), "
                       "to_timestamp($6), $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, "
                       "$18, $19, $20, $21, $22, $23) "
                       "ON CONFLICT (sha256) DO NOTHING RETURNING id",
                       facts, inserted);
        !r)
        return r;
    // Returning without Commit lets the Transaction roll back, the loggers insert included; counts
    // stay as cleared.
    if (PQntuples(inserted.get()) == 0) return ArchiveResult::Ok();  // archived before
    const std::int32_t downloadId = static_cast<std::int32_t>(TextInt(inserted.get(), 0, 0));

    // The 11-byte signature that PostgreSQL's binary COPY format begins with, followed by a 32-bit
    // flags field and a 32-bit header extension length, both 0.
    std::string data("PGCOPY\n\377\r\n\0", 11);
    AppendBigEndian<std::int32_t>(data, 0);  // flags
    AppendBigEndian<std::int32_t>(data, 0);  // header extension
    int fresh = 0;
    if (!download.readings.empty()) {
        const auto [low, high] = std::minmax_element(
            download.readings.begin(), download.readings.end(),
            [](const StoredReading& a, const StoredReading& b) { return a.time < b.time; });
        PgResult stored;
        // Binary result format, so t arrives as 8 bytes of microseconds since 2000.
        if (auto r = Query("SELECT t FROM readings WHERE logger_id = $1 "
                           "AND t >= to_timestamp($2) AND t <= to_timestamp($3)",
                           Params().Int(loggerId).Int(low->time).Int(high->time), stored, 1);
            !r)
            return r;
        // Times already stored, and those this file brought once already.
        std::unordered_set<time64> taken;
        taken.reserve(static_cast<size_t>(PQntuples(stored.get())) + download.readings.size());
        for (int row = 0; row < PQntuples(stored.get()); ++row) {
            const auto micros = FromBigEndian<std::int64_t>(PQgetvalue(stored.get(), row, 0));
            // Example: 0 microseconds reads as 946684800, the first second of 2000 in Unix time.
            taken.insert(micros / kMicros + kPgEpochOffset);
        }
        const bool humidity = KindInfo(download.kind).humidity;
        // A missing value goes as length −1, which COPY stores as NULL; any other value as 4 bytes
        // holding the float's bit pattern.
        const auto putValue = [&data](float value) {
            if (IsMissing(value)) {
                AppendBigEndian<std::int32_t>(data, -1);
            } else {
                AppendBigEndian<std::int32_t>(data, 4);
                AppendBigEndian(data, std::bit_cast<std::uint32_t>(value));
            }
        };
        // A row takes 52 bytes: 2 for the field count, then 8 + 12 + 8 + 8 + 8 + 6 for the fields.
        // Reserving 64 per reading leaves room to spare.
        data.reserve(data.size() + download.readings.size() * 64);
        for (const StoredReading& reading : download.readings) {
            // insert fails for a time already stored for this logger or met earlier in this file,
            // so only the first reading of each time is sent and counted.
            if (!taken.insert(reading.time).second) continue;
            // Each row holds a 16-bit field count of 6, then for each field a 32-bit byte length
            // and the value, in the column order the COPY statement names.
            AppendBigEndian<std::int16_t>(data, 6);
            AppendBigEndian<std::int32_t>(data, 4);
            AppendBigEndian(data, static_cast<std::int32_t>(loggerId));
            AppendBigEndian<std::int32_t>(data, 8);
            AppendBigEndian(data, (reading.time - kPgEpochOffset) * kMicros);
            putValue(reading.temp);
            // Kinds without humidity store NULL in humi whatever the file holds.
            putValue(humidity ? reading.humi : kMissingReading);
            AppendBigEndian<std::int32_t>(data, 4);
            AppendBigEndian(data, downloadId);
            AppendBigEndian<std::int32_t>(data, 2);
            AppendBigEndian(data, static_cast<std::int16_t>(reading.flags));
            ++fresh;
        }
    }
    // The 16-bit −1 trailer ends the data. With no fresh reading no COPY starts, and only the
    // download row is committed.
    if (fresh > 0) {
        AppendBigEndian<std::int16_t>(data, -1);
        if (auto r = CopyReadings(data); !r) return r;
    }
    if (auto r = transaction.Commit(); !r) return r;
    // Counts are set only after COMMIT succeeded.
    counts.newDownload = true;
    counts.readingsNew = fresh;
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::CopyReadings(const std::string& data) {
    const PgResult started(PQexec(
        conn_,
        "COPY readings (logger_id, t, temp, humi, download_id, flags) FROM STDIN (FORMAT binary)"));
    // Once the server accepts, the connection is in the COPY_IN state; any other status, an error
    // result included, fails here.
    if (!started || PQresultStatus(started.get()) != PGRES_COPY_IN) return Failure(started.get());
    constexpr size_t kChunk = 256 * 1024;
    bool sent = true;
    // Sent in 256 KiB pieces; a failed send stops the loop.
    for (size_t at = 0; sent && at < data.size(); at += kChunk) {
        const size_t length = std::min(kChunk, data.size() - at);
        sent = PQputCopyData(conn_, data.data() + at, static_cast<int>(length)) == 1;
    }
    // An error message passed to PQputCopyEnd makes the server abort the COPY instead of
    // completing it.
    if (PQputCopyEnd(conn_, sent ? nullptr : "the import stopped") != 1) return Failure(nullptr);
    ArchiveResult result;
    // Every pending result is fetched until PQgetResult returns null, which the connection needs
    // before it takes another command; only the first failure is kept.
    while (PGresult* raw = PQgetResult(conn_)) {
        const PgResult finished(raw);
        if (result.ok() && PQresultStatus(raw) != PGRES_COMMAND_OK) result = Failure(raw);
    }
    // A COPY ended with an error message but answered by no failing result still fails, with the
    // connection's message.
    if (result.ok() && !sent) result = Failure(nullptr);
    return result;
}

ArchiveResult PostgresStore::Loggers(std::vector<ArchivedLogger>& loggers) {
    loggers.clear();
    if (auto r = Ready(); !r) return r;
    PgResult result;
    // The LEFT JOINs keep loggers with no reading or download. Their NULL first and last read as
    // empty text, which TextInt makes 0, and coalesce makes both counts 0. COLLATE "C" sorts by
    // bytes on any server locale.
    if (auto r = Query("SELECT o.id, o.identity, o.kind, coalesce(o.description, ''), "
                       "extract(epoch from r.first)::bigint, extract(epoch from r.last)::bigint, "
                       "coalesce(r.count, 0), coalesce(d.count, 0) "
                       "FROM logger_overview o "
                       "LEFT JOIN (SELECT logger_id, min(t) AS first, max(t) AS last, "
                       "count(*) AS count FROM readings GROUP BY logger_id) r "
                       "ON r.logger_id = o.id "
                       "LEFT JOIN (SELECT logger_id, count(*) AS count FROM downloads "
                       "GROUP BY logger_id) d ON d.logger_id = o.id "
                       "ORDER BY o.identity COLLATE \"C\"",
                       Params(), result);
        !r)
        return r;
    const PGresult* rows = result.get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        ArchivedLogger logger;
        logger.id = static_cast<int>(TextInt(rows, row, 0));
        logger.identity = QString::fromUtf8(PQgetvalue(rows, row, 1));
        logger.kind = static_cast<int>(TextInt(rows, row, 2));
        logger.description = QString::fromUtf8(PQgetvalue(rows, row, 3));
        logger.firstReading = TextInt(rows, row, 4);
        logger.lastReading = TextInt(rows, row, 5);
        logger.readings = TextInt(rows, row, 6);
        logger.downloads = static_cast<int>(TextInt(rows, row, 7));
        loggers.push_back(logger);
    }
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::LoggerNames(std::vector<ArchivedLogger>& loggers) {
    loggers.clear();
    if (auto r = Ready(); !r) return r;
    PgResult result;
    // The same rows as Loggers, in the same byte order of identity, without the aggregates over
    // readings and downloads.
    if (auto r = Query("SELECT id, identity, kind, coalesce(description, '') "
                       "FROM logger_overview ORDER BY identity COLLATE \"C\"",
                       Params(), result);
        !r)
        return r;
    const PGresult* rows = result.get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        ArchivedLogger logger;
        logger.id = static_cast<int>(TextInt(rows, row, 0));
        logger.identity = QString::fromUtf8(PQgetvalue(rows, row, 1));
        logger.kind = static_cast<int>(TextInt(rows, row, 2));
        logger.description = QString::fromUtf8(PQgetvalue(rows, row, 3));
        loggers.push_back(logger);
    }
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::Downloads(std::optional<int> loggerId,
                                       std::vector<DownloadFacts>& downloads) {
    downloads.clear();
    if (auto r = Ready(); !r) return r;
    // Only the columns DownloadFacts needs, with the kind taken from the joined loggers row.
    std::string sql =
        "SELECT d.id, d.logger_id, l.kind, extract(epoch from d.start_time)::bigint, "
        "d.interval_s, d.temp_alarm, d.temp_lower, d.temp_upper, d.humi_alarm, d.humi_lower, "
        "d.humi_upper FROM downloads d JOIN loggers l ON l.id = d.logger_id";
    Params params;
    // Without a logger, every download in the archive is returned.
    if (loggerId) {
        sql += " WHERE d.logger_id = $1";
        params.Int(*loggerId);
    }
    // d.id breaks ties between downloads of one logger with the same start, so the order is fixed.
    sql += " ORDER BY d.logger_id, d.start_time, d.id";
    PgResult result;
    if (auto r = Query(sql, params, result); !r) return r;
    const PGresult* rows = result.get();
    for (int row = 0; row < PQntuples(rows); ++row) {
        DownloadFacts facts;
        facts.id = static_cast<int>(TextInt(rows, row, 0));
        facts.loggerId = static_cast<int>(TextInt(rows, row, 1));
        facts.kind = static_cast<int>(TextInt(rows, row, 2));
        facts.start = TextInt(rows, row, 3);
        facts.interval = TextInt(rows, row, 4);
        facts.limits.tempOn = TextBool(rows, row, 5);
        facts.limits.tempLower = TextFloat(rows, row, 6);
        facts.limits.tempUpper = TextFloat(rows, row, 7);
        facts.limits.humiOn = TextBool(rows, row, 8);
        facts.limits.humiLower = TextFloat(rows, row, 9);
        facts.limits.humiUpper = TextFloat(rows, row, 10);
        downloads.push_back(facts);
    }
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::Readings(const ReadingQuery& query,
                                      std::vector<HistoryReading>& readings) {
    readings.clear();
    if (auto r = Ready(); !r) return r;
    // The statement is put together from fixed pieces; every value goes as a parameter.
    std::string sql =
        "SELECT logger_id, download_id, t, temp, humi, flags FROM readings WHERE true";
    Params params;
    if (query.loggerId) {
        // Example: a logger and a from time give " AND logger_id = $1 AND t >= to_timestamp($2)".
        sql.append(" AND logger_id = ").append(params.NextPlaceholder());
        params.Int(*query.loggerId);
    }
    if (query.from) {
        sql.append(" AND t >= to_timestamp(").append(params.NextPlaceholder()).append(")");
        params.Int(*query.from);
    }
    if (query.to) {
        sql.append(" AND t <= to_timestamp(").append(params.NextPlaceholder()).append(")");
        params.Int(*query.to);
    }
    // Written as the partial index readings_flagged is, so that it serves.
    if (query.flaggedOnly) sql += " AND flags <> 0";
    // Ordered by logger first, so each logger's readings come together, oldest or newest first.
    sql += query.newestFirst ? " ORDER BY logger_id, t DESC" : " ORDER BY logger_id, t";
    if (query.limit) {
        sql.append(" LIMIT ").append(params.NextPlaceholder());
        // A negative limit becomes 0, which returns no row.
        params.Int(std::max(*query.limit, 0));
    }
    PgResult result;
    // Binary results: integers come as big-endian bytes and floats as their bit patterns.
    if (auto r = Query(sql, params, result, 1); !r) return r;
    const PGresult* rows = result.get();
    const auto value = [rows](int row, int column) {
        // A NULL temp or humi reads back as kMissingReading, the value Import sends as NULL.
        return PQgetisnull(rows, row, column) ? kMissingReading
                                              : std::bit_cast<float>(FromBigEndian<std::uint32_t>(
                                                    PQgetvalue(rows, row, column)));
    };
    readings.resize(static_cast<size_t>(PQntuples(rows)));
    for (int row = 0; row < PQntuples(rows); ++row) {
        HistoryReading& reading = readings[static_cast<size_t>(row)];
        reading.loggerId = FromBigEndian<std::int32_t>(PQgetvalue(rows, row, 0));
        reading.downloadId = FromBigEndian<std::int32_t>(PQgetvalue(rows, row, 1));
        reading.reading.time =
            FromBigEndian<std::int64_t>(PQgetvalue(rows, row, 2)) / kMicros + kPgEpochOffset;
        reading.reading.temp = value(row, 3);
        reading.reading.humi = value(row, 4);
        // Narrowed to the 8 bits a reading's flags hold.
        reading.reading.flags =
            static_cast<std::uint8_t>(FromBigEndian<std::int16_t>(PQgetvalue(rows, row, 5)));
    }
    return ArchiveResult::Ok();
}

namespace {

// The column order here is the index order AuditEntryOfRow reads. The signature is base64 text
// because these queries ask for text results.
constexpr const char* kAuditSelect =
    "SELECT station, number, extract(epoch from time)::bigint, os_user, action, identity, "
    "details, file_sha256, previous_hash, key_id, encode(signature, 'base64'), hash "
    "FROM audit_entries";

AuditEntry AuditEntryOfRow(const PGresult* rows, int row) {
    const auto text = [&](int column) { return QString::fromUtf8(PQgetvalue(rows, row, column)); };
    AuditEntry e;
    e.station = text(0);
    e.number = TextInt(rows, row, 1);
    e.time = TextInt(rows, row, 2);
    e.user = text(3);
    // An unknown word no longer gives the entry's hash, and the check names the entry.
    e.action = AuditActionOfWord(text(4)).value_or(AuditAction::kDownload);
    e.identity = text(5);
    e.details = text(6);
    e.fileSha256 = text(7);
    e.previousHash = text(8);
    e.keyId = text(9);
    // A NULL signature reads as empty text and gives an empty QByteArray, that of an unsigned
    // entry.
    e.signature = QByteArray::fromBase64(QByteArray(PQgetvalue(rows, row, 10)));
    e.hash = text(11);
    return e;
}

}  // namespace

ArchiveResult PostgresStore::LockChain(const QString& station) {
    PgResult locked;
    // Transaction-scoped: held until COMMIT or ROLLBACK. Two station names whose hashes match only
    // wait for each other.
    return Query("SELECT pg_advisory_xact_lock(hashtextextended('audit ' || $1, 0))",
                 Params().Text(station), locked);
}

ArchiveResult PostgresStore::InsertAudit(const AuditEntry& e) {
    Params params;
    params.Text(e.station)
        .Int(e.number)
        .Int(e.time)
        .Text(e.user)
        .Text(AuditActionWord(e.action))
        .Text(e.identity)
        .Text(e.details)
        .Text(e.fileSha256)
        .Text(e.previousHash)
        .Text(e.keyId);
    // An empty signature is stored as NULL, which AuditEntryOfRow reads back as empty.
    if (e.signature.isEmpty())
        params.Null();
    else
        params.Bytes(e.signature);
    params.Text(e.hash);
    PgResult inserted;
    // DO NOTHING skips an entry whose station and number are already stored without an error, so
    // pushing entries the archive already has succeeds.
    return Query(
        "INSERT INTO audit_entries (station, number, time, os_user, action, identity, "
        "details, file_sha256, previous_hash, key_id, signature, hash) VALUES ($1, $2, "
        "to_timestamp($3), $4, $5, $6, $7, $8, $9, $10, $11, $12) "
        "ON CONFLICT (station, number) DO NOTHING",
        params, inserted);
}

ArchiveResult PostgresStore::AppendAudit(const AuditEntry& draft, const StationKeyPair* key,
                                         AuditEntry& made, const AuditEntry* continues) {
    if (auto r = Ready(); !r) return r;
    Transaction transaction(*this);
    if (auto r = transaction.Begin(); !r) return r;
    // Locked before the head is read, so two appenders to one station cannot both read the same
    // head and build on it.
    if (auto r = LockChain(draft.station); !r) return r;
    PgResult last;
    if (auto r =
            Query(std::string(kAuditSelect) + " WHERE station = $1 ORDER BY number DESC LIMIT 1",
                  Params().Text(draft.station), last);
        !r)
        return r;
    // The stored head wins. continues is used only when this archive holds nothing of the station,
    // so the new entry follows it instead of beginning a chain.
    std::optional<AuditEntry> before;
    if (PQntuples(last.get()) > 0)
        before = AuditEntryOfRow(last.get(), 0);
    else if (continues)
        before = *continues;
    // NextEntry builds the entry from before, the draft and the key; made is filled only once
    // COMMIT succeeded.
    const AuditEntry entry = NextEntry(before ? &*before : nullptr, draft, key);
    if (auto r = InsertAudit(entry); !r) return r;
    if (auto r = transaction.Commit(); !r) return r;
    made = entry;
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::AddAuditEntries(const std::vector<AuditEntry>& entries) {
    if (auto r = Ready(); !r) return r;
    Transaction transaction(*this);
    if (auto r = transaction.Begin(); !r) return r;
    QString locked;
    // A lock is taken again only when the station differs from the entry before, so entries
    // grouped by station take one lock each. All go in one transaction, so a failure inserts none.
    for (const AuditEntry& e : entries) {
        if (e.station != locked) {
            if (auto r = LockChain(e.station); !r) return r;
            locked = e.station;
        }
        if (auto r = InsertAudit(e); !r) return r;
    }
    return transaction.Commit();
}

ArchiveResult PostgresStore::LastAuditNumber(const QString& station, qint64& number) {
    if (auto r = Ready(); !r) return r;
    PgResult result;
    if (auto r = Query("SELECT coalesce(max(number), 0) FROM audit_entries WHERE station = $1",
                       Params().Text(station), result);
        !r)
        return r;
    // 0 when the station has no entry, through coalesce.
    number = TextInt(result.get(), 0, 0);
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::AuditEntries(const AuditQuery& q, std::vector<AuditEntry>& out) {
    out.clear();
    if (auto r = Ready(); !r) return r;
    // afterNumber always filters: with 4, entries numbered 5 and on are returned.
    std::string sql = std::string(kAuditSelect) + " WHERE number > $1";
    Params params;
    params.Int(q.afterNumber);
    // An empty station or identity, or no since, leaves that filter out.
    if (!q.station.isEmpty()) {
        sql.append(" AND station = ").append(params.NextPlaceholder());
        params.Text(q.station);
    }
    if (q.since) {
        sql.append(" AND time >= to_timestamp(").append(params.NextPlaceholder()).append(")");
        params.Int(*q.since);
    }
    if (!q.identity.isEmpty()) {
        sql.append(" AND identity = ").append(params.NextPlaceholder());
        params.Text(q.identity);
    }
    // Grouped by station in byte order, each chain in number order.
    sql += " ORDER BY station COLLATE \"C\", number";
    PgResult result;
    if (auto r = Query(sql, params, result); !r) return r;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        out.push_back(AuditEntryOfRow(result.get(), row));
    return ArchiveResult::Ok();
}

ArchiveResult PostgresStore::RegisterStationKey(const RegisteredKey& key) {
    if (auto r = Ready(); !r) return r;
    PgResult result;
    // ON CONFLICT DO NOTHING: registering a key already stored changes nothing and is no error.
    return Query(
        "INSERT INTO station_keys (station, key_id, public_key) VALUES ($1, $2, $3) "
        "ON CONFLICT DO NOTHING",
        Params().Text(key.station).Text(KeyIdText(key.key.id)).Text(PublicKeyBase64(key.key)),
        result);
}

ArchiveResult PostgresStore::StationKeys(std::vector<RegisteredKey>& keys) {
    keys.clear();
    if (auto r = Ready(); !r) return r;
    PgResult result;
    // floor gives whole seconds; rows come per station, oldest registration first.
    if (auto r = Query("SELECT station, public_key, "
                       "floor(extract(epoch from registered_at))::bigint FROM station_keys "
                       "ORDER BY station COLLATE \"C\", registered_at, key_id",
                       Params(), result);
        !r)
        return r;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        RegisteredKey k;
        k.station = QString::fromUtf8(PQgetvalue(result.get(), row, 0));
        // One malformed key fails the whole call, with keys still holding the rows read before it.
        if (!PublicKeyOfBase64(QString::fromUtf8(PQgetvalue(result.get(), row, 1)), k.key))
            return {ArchiveCode::kFailed,
                    QStringLiteral("the key registered for %1 is not a public key").arg(k.station)};
        k.registeredAt = TextInt(result.get(), row, 2);
        keys.push_back(k);
    }
    return ArchiveResult::Ok();
}

}  // namespace

ArchiveResult OpenPostgresStore(const QString& uri, std::unique_ptr<ArchiveStore>& store) {
    // A station whose network is gone is told so in seconds, not after TCP gives up; a
    // connect_timeout in the URI comes later and wins.
    const QByteArray dbname = uri.toUtf8();
    // With expand_dbname set to 1, the dbname value is parsed as a connection string or URI, so
    // each setting it carries is applied.
    const char* const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* const values[] = {"10", dbname.constData(), nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    // libpq returns null here only when it cannot allocate the connection object.
    if (!conn) return {ArchiveCode::kUnreachable, QStringLiteral("out of memory")};
    if (PQstatus(conn) != CONNECTION_OK) {
        const ArchiveResult result{ArchiveCode::kUnreachable, OneLine(PQerrorMessage(conn))};
        // A connection that failed still has to be freed.
        PQfinish(conn);
        return result;
    }
    auto opened = std::make_unique<PostgresStore>(conn);
    // On a failed Setup the new store is destroyed on return, which closes the connection; store
    // is set only on success.
    if (auto r = opened->Setup(); !r) return r;
    store = std::move(opened);
    return ArchiveResult::Ok();
}
