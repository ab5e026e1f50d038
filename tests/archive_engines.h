#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/archive_store.h"

// The archive's engines as the contract tests meet them. Each makes an empty archive and lets a
// test look past the contract into it (the stored schema version, the partitions).
class TestArchive {
  public:
    virtual ~TestArchive() = default;
    // A store of its own (a connection of its own) on this archive.
    virtual ArchiveResult Open(std::unique_ptr<ArchiveStore>& store) = 0;
    // Runs a statement directly and gives the first value of its result, -1 without one; a
    // failing statement fails the test.
    virtual long long Sql(const std::string& sql) = 0;
};

struct ArchiveEngine {
    const char* name;
    std::unique_ptr<TestArchive> (*make)();
};

const std::vector<ArchiveEngine>& ArchiveEngines();

// The test server's database (MOLVANE_TEST_PG, set by ctest) as its owner, who runs init, and
// as a station, which reads every table (tests/postgres/station_role.sql) and inserts where a
// test granted it, as README's SQL does.
QString PostgresOwnerUri();
QString PostgresStationUri();

// A libpq connection of a test's own, for what no store does: holding a lock, ending another
// connection.
class PgSession {
  public:
    explicit PgSession(const QString& uri);
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;
    // As TestArchive::Sql.
    long long Sql(const std::string& sql);

  private:
    struct pg_conn* conn_;
};

// An emptied PostgreSQL archive: the tests share one database and run one at a time.
std::unique_ptr<TestArchive> MakePostgresArchive();
