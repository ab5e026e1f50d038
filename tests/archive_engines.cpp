/*
 * Provides test fixtures that run the same archive tests against a SQLite file and a PostgreSQL
 * database. Each TestArchive opens the store under test through Open and runs raw SQL through Sql,
 * which returns the first column of the first row, or -1. The SQLite fixture keeps its file in a
 * temporary directory. The Postgres fixture drops the listed archive tables when constructed,
 * through an owner-role session, so the store starts from empty tables. Connection settings come
 * from MOLVANE_TEST_PG, with a user parameter appended.
 */
#include "archive_engines.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "archive/postgres_store.h"
#include "archive/sqlite_store.h"

namespace {

QString Environment(const char* name) {
    const char* value = std::getenv(name);
    // A missing or empty variable records a non-fatal failure and yields an empty string, so the
    // test goes on and fails later instead of aborting here.
    if (!value || !*value) ADD_FAILURE() << name << " is not set: run the tests through ctest";
    return QString::fromUtf8(value ? value : "");
}

long long FirstValue(const char* text) {
    // Null maps to -1, the same value Sql returns when no row comes back; atoll gives 0 for
    // non-numeric text.
    return text ? std::atoll(text) : -1;
}

class SqliteArchive final : public TestArchive {
  public:
    SqliteArchive() : path_(dir_.filePath(QStringLiteral("archive.sqlite"))) {}

    ArchiveResult Open(std::unique_ptr<ArchiveStore>& store) override {
        return OpenSqliteStore(path_, store);
    }

    long long Sql(const std::string& sql) override {
        sqlite3* db = nullptr;
        long long first = -1;
        if (sqlite3_open(path_.toUtf8().constData(), &db) == SQLITE_OK) {
            const auto take = [](void* out, int columns, char** values, char**) {
                long long& value = *static_cast<long long*>(out);
                // sqlite3_exec calls this once per row, and the -1 check keeps the first value
                // only; a NULL first cell maps back to -1, so a later row could still fill it.
                if (columns > 0 && value == -1) value = FirstValue(values[0]);
                return 0;
            };
            char* error = nullptr;
            if (sqlite3_exec(db, sql.c_str(), take, &first, &error) != SQLITE_OK)
                ADD_FAILURE() << sql << ": " << (error ? error : "");
            sqlite3_free(error);
        } else {
            ADD_FAILURE() << "cannot open " << path_.toStdString();
        }
        // Runs on both paths, because a failed open can still leave a handle to release, and
        // closing null is a no-op.
        sqlite3_close(db);
        return first;
    }

  private:
    // dir_ is declared before path_, so it is built first and path_ can be derived from it in the
    // initializer list.
    QTemporaryDir dir_;
    QString path_;
};

class PostgresArchive final : public TestArchive {
  public:
    PostgresArchive() : session_(PostgresOwnerUri()) {
        session_.Sql(
            "DROP TABLE IF EXISTS schema_version, readings, downloads, loggers, audit_entries, "
            "station_keys CASCADE");
    }

    ArchiveResult Open(std::unique_ptr<ArchiveStore>& store) override {
        return OpenPostgresStore(PostgresOwnerUri(), store);
    }

    long long Sql(const std::string& sql) override { return session_.Sql(sql); }

  private:
    PgSession session_;
};

}  // namespace

QString PostgresOwnerUri() {
    // The variable must already hold a query part, since the role is appended with &.
    return Environment("MOLVANE_TEST_PG") + QStringLiteral("&user=molvane_owner");
}

QString PostgresStationUri() {
    return Environment("MOLVANE_TEST_PG") + QStringLiteral("&user=molvane_station");
}

PgSession::PgSession(const QString& uri) : conn_(PQconnectdb(uri.toUtf8().constData())) {
    if (PQstatus(conn_) != CONNECTION_OK) ADD_FAILURE() << PQerrorMessage(conn_);
    // An empty processor discards server notices, such as those from DROP IF EXISTS on absent
    // tables.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgSession::~PgSession() {
    PQfinish(conn_);
}

long long PgSession::Sql(const std::string& sql) {
    PGresult* result = PQexec(conn_, sql.c_str());
    long long first = -1;
    const ExecStatusType status = PQresultStatus(result);
    // Commands that return no rows give -1, and a NULL first cell also gives -1.
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && PQnfields(result) > 0) {
        first = FirstValue(PQgetisnull(result, 0, 0) ? nullptr : PQgetvalue(result, 0, 0));
    } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
    }
    PQclear(result);
    return first;
}

std::unique_ptr<TestArchive> MakePostgresArchive() {
    return std::make_unique<PostgresArchive>();
}

const std::vector<ArchiveEngine>& ArchiveEngines() {
    // Built once on first call; each factory makes a fresh fixture each time it is called.
    static const std::vector<ArchiveEngine> engines = {
        {"Sqlite", [] { return std::unique_ptr<TestArchive>(new SqliteArchive); }},
        {"Postgres", MakePostgresArchive},
    };
    return engines;
}
