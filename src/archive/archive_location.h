#pragma once

#include <QString>
#include <optional>

#include "archive/archive_result.h"

// Where the archive is. `postgresql://…` and `postgres://…` are libpq's connection URIs (a
// password comes from ~/.pgpass or PGPASSWORD, never from here); `sqlite:PATH` or a plain path
// is an SQLite file.
struct ArchiveLocation {
    enum class Engine { kSqlite, kPostgres };
    Engine engine = Engine::kSqlite;
    QString target;  // the file's path, or the connection URI as given
};

// Reads a URL as above. kBadLocation for an empty one, `sqlite:` without a path, or a
// PostgreSQL URI that carries a password (it would sit in settings and process lists).
ArchiveResult ParseArchiveUrl(const QString& url, ArchiveLocation& location);

// Why a URL typed for the window's setting cannot be kept there: none for one that can (empty
// is the default file). Stricter than ParseArchiveUrl: the setting is read from wherever the
// program starts, so an SQLite file needs its full path, and a URL of another scheme is refused
// rather than taken for a file's name.
enum class ArchiveUrlProblem { kNone, kNotAUrl, kPassword, kNoFile, kRelativeFile };
ArchiveUrlProblem ArchiveSettingProblem(const QString& url);

// The first of: the --db value, MOLVANE_ARCHIVE, the window's setting, and
// $XDG_DATA_HOME/molvane-velquist/archive.sqlite.
QString ChosenArchiveUrl(const std::optional<QString>& dbOption);

// The URL to show a user: a PostgreSQL URI as given (it holds no password), a file's path.
QString ArchiveDisplayName(const ArchiveLocation& location);

// This station's name in the archive: MOLVANE_STATION, else the host name.
QString StationName();
