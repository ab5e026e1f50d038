#pragma once

#include <QString>

// What became of an archive operation. The command line and the window choose the words; the
// detail is the database's own message (never a password: libpq and SQLite leave them out).
enum class ArchiveCode : int {
    kOk = 0,
    kBadLocation,  // the --db URL or setting cannot name an archive
    kUnreachable,  // the server or the file could not be reached or opened
    kNotAllowed,   // the role may not do this (init as a station, a read-only file)
    kNewerSchema,  // written by a newer version of this program
    kBusy,         // another writer held the archive longer than the wait allows
    kFailed,       // any other refusal of the database
    // A logger's identity, or a recording's description, holds a NUL character: no engine
    // keeps such a text alike, so the archive takes none.
    kNulInIdentity,
    kNulInDescription,
};

struct ArchiveResult {
    ArchiveCode code = ArchiveCode::kOk;
    QString detail;

    bool ok() const { return code == ArchiveCode::kOk; }
    explicit operator bool() const { return ok(); }
    static ArchiveResult Ok() { return {}; }
};

// An English phrase for mvlog's standard error: "cannot reach the archive: ..." and so on.
QString DescribeArchiveResult(const ArchiveResult& result);
