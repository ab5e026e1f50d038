#include "archive/sqlite_store.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <chrono>
#include <cmath>
#include <thread>

#include "archive/archive_schema.h"

namespace {

// 30 seconds. It serves both as the connection's busy timeout and as the deadline ExecWaiting
// retries against, so both kinds of waiting give up after the same time.
constexpr int kBusyWaitMs = 30000;

// One prepared statement, finalised with its scope.
class Statement {
  public:
    // A failed prepare is only recorded; callers must check prepared() before binding or stepping,
    // since m_stmt is then null.
    Statement(sqlite3* db, const char* sql) : m_db(db) {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepared() const { return m_rc == SQLITE_OK; }
    int prepareCode() const { return m_rc; }
    // Parameter indexes are 1-based, as SQLite numbers them, and must match the ?N numbers in the
    // SQL.
    void Bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void Bind(int i, int v) { sqlite3_bind_int(m_stmt, i, v); }
    void Bind(int i, bool v) { sqlite3_bind_int(m_stmt, i, v ? 1 : 0); }
    void Bind(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
    void BindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when Bind returns.
    void Bind(int i, const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, const QByteArray& blob) {
        sqlite3_bind_blob(m_stmt, i, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    }
    // An unset value becomes NULL; a set one is stored widened to double.
    void Bind(int i, const std::optional<float>& v) {
        if (v)
            Bind(i, double(*v));
        else
            BindNull(i);
    }
    // A reading's value: missing ones are NULL.
    void BindReading(int i, float v) {
        // Any value not above kMissingReading counts as missing, the same rule that Reading(col)
        // reverses on the way out.
        if (v > kMissingReading)
            Bind(i, double(v));
        else
            BindNull(i);
    }
    int Step() { return sqlite3_step(m_stmt); }
    // Clearing the bindings as well as resetting means a parameter not bound again for the next
    // row is NULL, not the previous row's value.
    void Reset() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    qint64 Int(int col) const { return sqlite3_column_int64(m_stmt, col); }
    double Real(int col) const { return sqlite3_column_double(m_stmt, col); }
    bool IsNull(int col) const { return sqlite3_column_type(m_stmt, col) == SQLITE_NULL; }
    // A NULL comes back as kMissingReading, so a reading stored by BindReading returns as it went
    // in.
    float Reading(int col) const { return IsNull(col) ? kMissingReading : float(Real(col)); }
    // sqlite3_column_blob returns null for a NULL or zero-length value; both give an empty
    // QByteArray. The length is asked for after the pointer, in the order SQLite expects.
    QByteArray Blob(int col) const {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        return bytes ? QByteArray(bytes, sqlite3_column_bytes(m_stmt, col)) : QByteArray();
    }
    QString Text(int col) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, col)) : QString();
    }

  private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// Runs a statement that may meet another connection opening the same file: switching a new
// file to WAL, or reading one whose WAL another is just setting up, can answer BUSY without the
// busy handler being asked. Tried again for as long as the busy handler would wait.
int ExecWaiting(sqlite3* db, const char* sql) {
    // The mask keeps only the primary result code, so an extended BUSY code also counts as BUSY.
    // The loop retries every 10 ms and, once the deadline passes, returns whatever the last
    // attempt gave.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyWaitMs);
    for (;;) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class SqliteStore final : public ArchiveStore {
  public:
    explicit SqliteStore(sqlite3* db) : m_db(db) {}
    ~SqliteStore() override { sqlite3_close(m_db); }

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
    // Inserts one entry; `changed` tells whether it was new.
    ArchiveResult InsertAudit(const AuditEntry& e, bool& changed);
    // Maps a SQLite result code to an ArchiveCode and carries the connection's current error
    // message.
    ArchiveResult Failure(int rc) const;
    // Runs SQL without rolling back on failure; used where no transaction is open yet or the
    // caller rolls back itself.
    ArchiveResult Exec(const char* sql);
    // The result is built before the ROLLBACK so the message is the failing call's, not one the
    // ROLLBACK could leave behind.
    ArchiveResult Fail(int rc) {
        const ArchiveResult r = Failure(rc);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return r;
    }
    ArchiveResult ImportInTransaction(const ArchiveDownload& d, ImportCounts& counts);

    sqlite3* m_db;
};

ArchiveResult SqliteStore::Failure(int rc) const {
    const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
    // Only the low byte is compared, so extended codes map the same as their primary ones.
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return {ArchiveCode::kBusy, message};
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return {ArchiveCode::kNotAllowed, message};
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_FULL:
            return {ArchiveCode::kUnreachable, message};
        default:
            return {ArchiveCode::kFailed, message};
    }
}

ArchiveResult SqliteStore::Exec(const char* sql) {
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? ArchiveResult::Ok() : Failure(rc);
}

// Both parameters go unused here. The whole check and migration runs in one transaction, so a
// migration that fails leaves the file at its earlier version.
ArchiveResult SqliteStore::Prepare(bool, InitReport&) {
    // Writers take the lock at BEGIN, so two first uses never both create the schema.
    if (ArchiveResult r = Exec("BEGIN IMMEDIATE"); !r) return r;
    if (ArchiveResult r = Exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER "
                               "NOT NULL)");
        !r) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return r;
    }
    // On an empty schema_version table max() gives NULL, which reads as 0, so a new file runs
    // every migration.
    int version = 0;
    {
        Statement s(m_db, "SELECT max(version) FROM schema_version");
        if (!s.prepared()) return Fail(s.prepareCode());
        if (const int rc = s.Step(); rc != SQLITE_ROW) return Fail(rc);
        version = int(s.Int(0));
    }
    // A file migrated by a newer program is refused rather than used with a schema this code does
    // not know.
    if (version > ArchiveSchemaVersion()) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return {ArchiveCode::kNewerSchema,
                QStringLiteral("schema version %1, this program knows up to %2")
                    .arg(version)
                    .arg(ArchiveSchemaVersion())};
    }
    // Migrations are applied in the order SqliteMigrations lists them, skipping those at or below
    // the stored version. At version 2 with steps 1 to 4, only 3 and 4 run and the version ends at
    // 4.
    for (const Migration& step : SqliteMigrations()) {
        if (step.version <= version) continue;
        if (const int rc = sqlite3_exec(m_db, step.sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return Fail(rc);
        version = step.version;
    }
    {
        // The table ends with exactly one row, the version reached; clear runs before set, so a
        // second row never remains.
        Statement clear(m_db, "DELETE FROM schema_version");
        Statement set(m_db, "INSERT INTO schema_version (version) VALUES (?1)");
        if (!clear.prepared() || !set.prepared()) return Fail(SQLITE_ERROR);
        set.Bind(1, version);
        if (const int rc = clear.Step(); rc != SQLITE_DONE) return Fail(rc);
        if (const int rc = set.Step(); rc != SQLITE_DONE) return Fail(rc);
    }
    if (const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return Fail(rc);
    return ArchiveResult::Ok();
}

// Counts are reset first, so on failure the caller sees only readingsInFile. The work goes into a
// copy, and the caller's counts take the new figures only once COMMIT has succeeded.
ArchiveResult SqliteStore::Import(const ArchiveDownload& d, ImportCounts& counts) {
    counts = ImportCounts{};
    counts.readingsInFile = int(d.readings.size());
    if (ArchiveResult r = Exec("BEGIN IMMEDIATE"); !r) return r;
    ImportCounts made = counts;
    const ArchiveResult r = ImportInTransaction(d, made);
    // Every failure path in ImportInTransaction goes through Fail, which has already rolled back.
    if (!r) return r;  // rolled back
    if (const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return Fail(rc);
    counts = made;
    return ArchiveResult::Ok();
}

ArchiveResult SqliteStore::ImportInTransaction(const ArchiveDownload& d, ImportCounts& counts) {
    qint64 loggerId = 0;
    {
        // INSERT OR IGNORE followed by SELECT gives the logger's id whether it was just added or
        // already there; an existing logger keeps its stored kind.
        Statement add(m_db, "INSERT OR IGNORE INTO loggers (identity, kind) VALUES (?1, ?2)");
        Statement find(m_db, "SELECT id FROM loggers WHERE identity = ?1");
        if (!add.prepared() || !find.prepared()) return Fail(SQLITE_ERROR);
        add.Bind(1, d.identity);
        add.Bind(2, d.kind);
        if (const int rc = add.Step(); rc != SQLITE_DONE) return Fail(rc);
        find.Bind(1, d.identity);
        if (const int rc = find.Step(); rc != SQLITE_ROW) return Fail(rc);
        loggerId = find.Int(0);
    }
    qint64 downloadId = 0;
    {
        Statement add(m_db,
                      "INSERT OR IGNORE INTO downloads (logger_id, sha256, station, imported_at, "
                      "start_time, stop_time, interval_s, partial, description, reading_count, "
                      "temp_max, temp_min, temp_avg, humi_max, humi_min, humi_avg, temp_alarm, "
                      "temp_lower, temp_upper, humi_alarm, humi_lower, humi_upper, file) VALUES "
                      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
                      "?17, ?18, ?19, ?20, ?21, ?22, ?23)");
        if (!add.prepared()) return Fail(add.prepareCode());
        add.Bind(1, loggerId);
        add.Bind(2, d.sha256);
        add.Bind(3, d.station);
        add.Bind(4, qint64(d.importedAt));
        add.Bind(5, qint64(d.start));
        // A stop time of 0 is stored as NULL.
        if (d.stop)
            add.Bind(6, qint64(d.stop));
        else
            add.BindNull(6);
        add.Bind(7, qint64(d.interval));
        add.Bind(8, d.partial);
        add.Bind(9, d.description);
        add.Bind(10, int(d.readings.size()));
        add.Bind(11, d.tempMax);
        add.Bind(12, d.tempMin);
        add.Bind(13, d.tempAvg);
        add.Bind(14, d.humiMax);
        add.Bind(15, d.humiMin);
        add.Bind(16, d.humiAvg);
        add.Bind(17, d.limits.tempOn);
        add.Bind(18, double(d.limits.tempLower));
        add.Bind(19, double(d.limits.tempUpper));
        add.Bind(20, d.limits.humiOn);
        add.Bind(21, double(d.limits.humiLower));
        add.Bind(22, double(d.limits.humiUpper));
        add.Bind(23, d.fileBytes);
        if (const int rc = add.Step(); rc != SQLITE_DONE) return Fail(rc);
        // No row changed means the insert was ignored against the table's constraints; the import
        // then succeeds with newDownload false and no readings added.
        if (sqlite3_changes(m_db) == 0) {
            // Archived before: the commit changes nothing.
            return ArchiveResult::Ok();
        }
        downloadId = sqlite3_last_insert_rowid(m_db);
    }
    counts.newDownload = true;
    Statement add(m_db,
                  "INSERT OR IGNORE INTO readings (logger_id, t, temp, humi, download_id, "
                  "flags) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!add.prepared()) return Fail(add.prepareCode());
    // A temperature logger measures no humidity, whatever the reading says.
    const bool humidity = KindInfo(d.kind).humidity;
    // readingsNew counts only rows actually inserted: if 40 of a file's 100 readings are already
    // stored, the others are ignored and readingsNew is 60.
    for (const StoredReading& reading : d.readings) {
        add.Bind(1, loggerId);
        add.Bind(2, qint64(reading.time));
        add.BindReading(3, reading.temp);
        add.BindReading(4, humidity ? reading.humi : kMissingReading);
        add.Bind(5, downloadId);
        add.Bind(6, int(reading.flags));
        if (const int rc = add.Step(); rc != SQLITE_DONE) return Fail(rc);
        counts.readingsNew += sqlite3_changes(m_db);
        add.Reset();
    }
    return ArchiveResult::Ok();
}

// The counts and time range come from correlated subqueries per logger; a logger with no readings
// reads 0 for both first and last, since NULL reads as 0.
ArchiveResult SqliteStore::Loggers(std::vector<ArchivedLogger>& loggers) {
    loggers.clear();
    Statement s(m_db,
                "SELECT o.id, o.identity, o.kind, coalesce(o.description, ''), "
                "(SELECT min(t) FROM readings r WHERE r.logger_id = o.id), "
                "(SELECT max(t) FROM readings r WHERE r.logger_id = o.id), "
                "(SELECT count(*) FROM readings r WHERE r.logger_id = o.id), "
                "(SELECT count(*) FROM downloads d WHERE d.logger_id = o.id) "
                "FROM logger_overview o ORDER BY o.identity");
    if (!s.prepared()) return Failure(s.prepareCode());
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        ArchivedLogger l;
        l.id = int(s.Int(0));
        l.identity = s.Text(1);
        l.kind = int(s.Int(2));
        l.description = s.Text(3);
        l.firstReading = s.Int(4);
        l.lastReading = s.Int(5);
        l.readings = s.Int(6);
        l.downloads = int(s.Int(7));
        loggers.push_back(l);
    }
    return rc == SQLITE_DONE ? ArchiveResult::Ok() : Failure(rc);
}

ArchiveResult SqliteStore::LoggerNames(std::vector<ArchivedLogger>& loggers) {
    loggers.clear();
    Statement s(m_db,
                "SELECT id, identity, kind, coalesce(description, '') FROM logger_overview "
                "ORDER BY identity");
    if (!s.prepared()) return Failure(s.prepareCode());
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        ArchivedLogger l;
        l.id = int(s.Int(0));
        l.identity = s.Text(1);
        l.kind = int(s.Int(2));
        l.description = s.Text(3);
        loggers.push_back(l);
    }
    return rc == SQLITE_DONE ? ArchiveResult::Ok() : Failure(rc);
}

ArchiveResult SqliteStore::Downloads(std::optional<int> loggerId,
                                     std::vector<DownloadFacts>& downloads) {
    downloads.clear();
    // An unbound ?1 is NULL, so with no loggerId every download is listed, ordered by logger and
    // then by start time.
    Statement s(m_db,
                "SELECT d.id, d.logger_id, l.kind, d.start_time, d.interval_s, d.temp_alarm, "
                "d.temp_lower, d.temp_upper, d.humi_alarm, d.humi_lower, d.humi_upper "
                "FROM downloads d JOIN loggers l ON l.id = d.logger_id "
                "WHERE ?1 IS NULL OR d.logger_id = ?1 ORDER BY d.logger_id, d.start_time, d.id");
    if (!s.prepared()) return Failure(s.prepareCode());
    if (loggerId) s.Bind(1, *loggerId);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        DownloadFacts f;
        f.id = int(s.Int(0));
        f.loggerId = int(s.Int(1));
        f.kind = int(s.Int(2));
        f.start = s.Int(3);
        f.interval = s.Int(4);
        f.limits = {s.Int(5) != 0, float(s.Real(6)), float(s.Real(7)),
                    s.Int(8) != 0, float(s.Real(9)), float(s.Real(10))};
        downloads.push_back(f);
    }
    return rc == SQLITE_DONE ? ArchiveResult::Ok() : Failure(rc);
}

// The ?N numbers are fixed per condition, so a parameter left out of the SQL is simply not bound.
ArchiveResult SqliteStore::Readings(const ReadingQuery& q, std::vector<HistoryReading>& out) {
    out.clear();
    // Only the conditions asked for, so the planner sees which index serves: the flagged
    // readings' own, or the key's range of one logger.
    QByteArray sql = "SELECT logger_id, t, temp, humi, download_id, flags FROM readings";
    // INDEXED BY makes the prepare fail if that index does not exist, rather than letting the
    // planner choose another.
    if (q.flaggedOnly) sql += " INDEXED BY readings_flagged";
    sql += " WHERE 1";
    if (q.loggerId) sql += " AND logger_id = ?1";
    if (q.from) sql += " AND t >= ?2";
    if (q.to) sql += " AND t <= ?3";
    if (q.flaggedOnly) sql += " AND flags <> 0";
    // Rows are always grouped by logger; newestFirst reverses time only within each logger. With
    // LIMIT and no loggerId, the limit counts across loggers in that order.
    sql += q.newestFirst ? " ORDER BY logger_id, t DESC" : " ORDER BY logger_id, t";
    if (q.limit) sql += " LIMIT ?4";
    Statement s(m_db, sql.constData());
    if (!s.prepared()) return Failure(s.prepareCode());
    if (q.loggerId) s.Bind(1, *q.loggerId);
    if (q.from) s.Bind(2, qint64(*q.from));
    if (q.to) s.Bind(3, qint64(*q.to));
    if (q.limit) s.Bind(4, qint64(*q.limit));
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        HistoryReading h;
        h.loggerId = int(s.Int(0));
        h.reading.time = s.Int(1);
        h.reading.temp = s.Reading(2);
        h.reading.humi = s.Reading(3);
        h.downloadId = int(s.Int(4));
        h.reading.flags = std::uint8_t(s.Int(5));
        out.push_back(h);
    }
    return rc == SQLITE_DONE ? ArchiveResult::Ok() : Failure(rc);
}

namespace {

// The column order matches AuditEntryOf's column indexes and InsertAudit's parameter numbers; a
// change here must change both.
constexpr const char* kAuditColumns =
    "station, number, time, os_user, action, identity, details, file_sha256, previous_hash, "
    "key_id, signature, hash";

AuditEntry AuditEntryOf(const Statement& s) {
    AuditEntry e;
    e.station = s.Text(0);
    e.number = s.Int(1);
    e.time = s.Int(2);
    e.user = s.Text(3);
    // A word this program does not know leaves the action unread; the entry's hash, made
    // from the word, then no longer fits and the check names it.
    e.action = AuditActionOfWord(s.Text(4)).value_or(AuditAction::kDownload);
    e.identity = s.Text(5);
    e.details = s.Text(6);
    e.fileSha256 = s.Text(7);
    e.previousHash = s.Text(8);
    e.keyId = s.Text(9);
    // A NULL signature reads back as an empty QByteArray, mirroring InsertAudit storing an empty
    // one as NULL.
    e.signature = s.Blob(10);
    e.hash = s.Text(11);
    return e;
}

}  // namespace

// Opens no transaction of its own and does not roll back; callers wrap it. An entry the table
// already holds is ignored and reports changed false.
ArchiveResult SqliteStore::InsertAudit(const AuditEntry& e, bool& changed) {
    const QByteArray sql = QByteArray("INSERT OR IGNORE INTO audit_entries (") + kAuditColumns +
                           ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
    Statement add(m_db, sql.constData());
    if (!add.prepared()) return Failure(add.prepareCode());
    add.Bind(1, e.station);
    add.Bind(2, e.number);
    add.Bind(3, e.time);
    add.Bind(4, e.user);
    add.Bind(5, AuditActionWord(e.action));
    add.Bind(6, e.identity);
    add.Bind(7, e.details);
    add.Bind(8, e.fileSha256);
    add.Bind(9, e.previousHash);
    add.Bind(10, e.keyId);
    if (e.signature.isEmpty())
        add.BindNull(11);
    else
        add.Bind(11, e.signature);
    add.Bind(12, e.hash);
    if (const int rc = add.Step(); rc != SQLITE_DONE) return Failure(rc);
    changed = sqlite3_changes(m_db) > 0;
    return ArchiveResult::Ok();
}

ArchiveResult SqliteStore::AppendAudit(const AuditEntry& draft, const StationKeyPair* key,
                                       AuditEntry& made, const AuditEntry* continues) {
    // The write lock from the start: a second appender waits here, then reads our entry as
    // the last one.
    if (ArchiveResult r = Exec("BEGIN IMMEDIATE"); !r) return r;
    // The station's highest-numbered stored entry, if any; it is read inside the lock, so no other
    // appender can add one before ours is inserted.
    std::optional<AuditEntry> last;
    {
        const QByteArray sql = QByteArray("SELECT ") + kAuditColumns +
                               " FROM audit_entries WHERE station = ?1 ORDER BY number DESC "
                               "LIMIT 1";
        Statement s(m_db, sql.constData());
        if (!s.prepared()) return Fail(s.prepareCode());
        s.Bind(1, draft.station);
        const int rc = s.Step();
        if (rc == SQLITE_ROW)
            last = AuditEntryOf(s);
        else if (rc != SQLITE_DONE)
            return Fail(rc);
    }
    // `continues` is used only when the archive holds nothing for the station yet; a stored entry
    // always takes precedence.
    if (!last && continues) last = *continues;
    // NextEntry fills in the number, previous hash, key id, signature and hash from the last
    // entry.
    const AuditEntry entry = NextEntry(last ? &*last : nullptr, draft, key);
    bool added = false;
    if (ArchiveResult r = InsertAudit(entry, added); !r) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return r;
    }
    if (const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return Fail(rc);
    // `made` is set only after COMMIT has succeeded, so on any failure the caller's entry is left
    // as it was.
    made = entry;
    return ArchiveResult::Ok();
}

// All or nothing: one failed insert rolls back the whole batch. Entries already stored are
// ignored, so pushing the same chain again changes nothing.
ArchiveResult SqliteStore::AddAuditEntries(const std::vector<AuditEntry>& entries) {
    if (ArchiveResult r = Exec("BEGIN IMMEDIATE"); !r) return r;
    for (const AuditEntry& e : entries) {
        bool added = false;
        if (ArchiveResult r = InsertAudit(e, added); !r) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return r;
        }
    }
    if (const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return Fail(rc);
    return ArchiveResult::Ok();
}

ArchiveResult SqliteStore::LastAuditNumber(const QString& station, qint64& number) {
    // coalesce gives 0 for a station with no entries.
    Statement s(m_db, "SELECT coalesce(max(number), 0) FROM audit_entries WHERE station = ?1");
    if (!s.prepared()) return Failure(s.prepareCode());
    s.Bind(1, station);
    if (const int rc = s.Step(); rc != SQLITE_ROW) return Failure(rc);
    number = s.Int(0);
    return ArchiveResult::Ok();
}

ArchiveResult SqliteStore::AuditEntries(const AuditQuery& q, std::vector<AuditEntry>& out) {
    out.clear();
    // The number condition is always present; an afterNumber of 0 returns every entry, since
    // numbering starts at 1. An empty station or identity means no filter on that field.
    QByteArray sql =
        QByteArray("SELECT ") + kAuditColumns + " FROM audit_entries WHERE number > ?2";
    if (!q.station.isEmpty()) sql += " AND station = ?1";
    if (q.since) sql += " AND time >= ?3";
    if (!q.identity.isEmpty()) sql += " AND identity = ?4";
    sql += " ORDER BY station, number";
    Statement s(m_db, sql.constData());
    if (!s.prepared()) return Failure(s.prepareCode());
    if (!q.station.isEmpty()) s.Bind(1, q.station);
    s.Bind(2, q.afterNumber);
    if (q.since) s.Bind(3, qint64(*q.since));
    if (!q.identity.isEmpty()) s.Bind(4, q.identity);
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) out.push_back(AuditEntryOf(s));
    return rc == SQLITE_DONE ? ArchiveResult::Ok() : Failure(rc);
}

ArchiveResult SqliteStore::RegisterStationKey(const RegisteredKey& key) {
    // The registration time is taken from SQLite's clock, in seconds since the epoch. Registering
    // a key that the table's constraints already hold is ignored, so the first time stays.
    Statement add(m_db,
                  "INSERT OR IGNORE INTO station_keys (station, key_id, public_key, "
                  "registered_at) VALUES (?1, ?2, ?3, strftime('%s', 'now'))");
    if (!add.prepared()) return Failure(add.prepareCode());
    add.Bind(1, key.station);
    add.Bind(2, KeyIdText(key.key.id));
    add.Bind(3, PublicKeyBase64(key.key));
    const int rc = add.Step();
    return rc == SQLITE_DONE ? ArchiveResult::Ok() : Failure(rc);
}

ArchiveResult SqliteStore::StationKeys(std::vector<RegisteredKey>& keys) {
    keys.clear();
    Statement s(m_db,
                "SELECT station, public_key, registered_at FROM station_keys "
                "ORDER BY station, registered_at, key_id");
    if (!s.prepared()) return Failure(s.prepareCode());
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        RegisteredKey k;
        k.station = s.Text(0);
        // A stored key that does not decode ends the listing with kFailed, leaving in `keys` only
        // those read before it.
        if (!PublicKeyOfBase64(s.Text(1), k.key))
            return {ArchiveCode::kFailed,
                    QStringLiteral("the key registered for %1 is not a public key").arg(k.station)};
        k.registeredAt = s.Int(2);
        keys.push_back(k);
    }
    return rc == SQLITE_DONE ? ArchiveResult::Ok() : Failure(rc);
}

}  // namespace

ArchiveResult OpenSqliteStore(const QString& path, std::unique_ptr<ArchiveStore>& store) {
    // Cleared first, so on every failure the caller is left with no store.
    store.reset();
    const QFileInfo info(path);
    if (info.isDir())
        return {ArchiveCode::kUnreachable, QStringLiteral("%1 is a folder").arg(path)};
    // Creates the parent folders so SQLITE_OPEN_CREATE can make the file in a new location.
    QDir().mkpath(info.absolutePath());
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The open may still return a handle that carries the error message. It is read if present,
    // with sqlite3_errstr used when it is not, and the handle is closed either way.
    if (rc != SQLITE_OK) {
        ArchiveResult r{(rc & 0xff) == SQLITE_READONLY || (rc & 0xff) == SQLITE_PERM
                            ? ArchiveCode::kNotAllowed
                            : ArchiveCode::kUnreachable,
                        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString()};
        if (r.detail.isEmpty()) r.detail = QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        return r;
    }
    // Extended codes are turned off, so the connection reports primary result codes; the 0xff
    // masks elsewhere give the same mapping either way.
    sqlite3_extended_result_codes(db, 0);
    sqlite3_busy_timeout(db, kBusyWaitMs);
    // WAL lets readers go on while one station writes; NORMAL syncing is safe with WAL.
    for (const char* pragma :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
        // SQLITE_NOTADB means the file exists but is not a database, reported as kFailed; any
        // other failure to set up is treated as unreachable.
        if (const int prc = ExecWaiting(db, pragma); prc != SQLITE_OK) {
            ArchiveResult r{
                (prc & 0xff) == SQLITE_NOTADB ? ArchiveCode::kFailed : ArchiveCode::kUnreachable,
                QString::fromUtf8(sqlite3_errmsg(db))};
            sqlite3_close(db);
            return r;
        }
    }
    // The store now owns the connection and closes it in its destructor.
    store = std::make_unique<SqliteStore>(db);
    return ArchiveResult::Ok();
}
