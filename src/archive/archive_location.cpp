/*
 * Turns an archive string into an engine and a target, checks a string typed for the window's
 * setting, and picks which source supplies the string. ParseArchiveUrl and ArchiveSettingProblem
 * share the same prefix tests and password check, but the setting check also refuses relative
 * paths and strings of other schemes. ChosenArchiveUrl gives the string that ParseArchiveUrl
 * reads; ArchiveDisplayName and StationName give the names shown for a location and for this
 * machine.
 */
#include "archive/archive_location.h"

#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <QUrlQuery>

#include "session/kept_downloads.h"
#include "session/user_settings.h"

namespace {

bool StartsWith(const QString& s, const char* prefix) {
    return s.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// libpq takes a password in the URI's user part or as a `password` parameter.
bool UriHasPassword(const QString& uri) {
    const QUrl url(uri);
    if (!url.password().isEmpty()) return true;
    const QUrlQuery query(url);
    return query.hasQueryItem(QStringLiteral("password"));
}

}  // namespace

ArchiveResult ParseArchiveUrl(const QString& url, ArchiveLocation& location) {
    const QString u = url.trimmed();
    if (u.isEmpty()) return {ArchiveCode::kBadLocation, QStringLiteral("empty")};
    if (StartsWith(u, "postgresql://") || StartsWith(u, "postgres://")) {
        if (UriHasPassword(u))
            return {ArchiveCode::kBadLocation,
                    QStringLiteral("a password does not belong in the URL; use ~/.pgpass or "
                                   "PGPASSWORD")};
        // The target is the whole trimmed URI, scheme included.
        location = {ArchiveLocation::Engine::kPostgres, u};
        return ArchiveResult::Ok();
    }
    QString path = u;
    // mid(7) drops the seven characters of "sqlite:", so "sqlite:/srv/a.db" gives "/srv/a.db"; any
    // other text is taken as a file path as it stands.
    if (StartsWith(u, "sqlite:")) path = u.mid(7);
    if (path.isEmpty()) return {ArchiveCode::kBadLocation, QStringLiteral("no file after sqlite:")};
    location = {ArchiveLocation::Engine::kSqlite, path};
    return ArchiveResult::Ok();
}

ArchiveUrlProblem ArchiveSettingProblem(const QString& url) {
    const QString u = url.trimmed();
    if (u.isEmpty()) return ArchiveUrlProblem::kNone;
    if (StartsWith(u, "postgresql://") || StartsWith(u, "postgres://")) {
        if (UriHasPassword(u)) return ArchiveUrlProblem::kPassword;
        // StrictMode makes a malformed PostgreSQL URI kNotAUrl here, although ParseArchiveUrl
        // accepts it.
        return QUrl(u, QUrl::StrictMode).isValid() ? ArchiveUrlProblem::kNone
                                                   : ArchiveUrlProblem::kNotAUrl;
    }
    const bool sqlite = StartsWith(u, "sqlite:");
    const QString path = sqlite ? u.mid(7) : u;
    if (path.isEmpty()) return ArchiveUrlProblem::kNoFile;
    // "mysql://..." or "http://..." would otherwise name a file in the folder "mysql:".
    static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    if (!sqlite && otherScheme.match(path).hasMatch()) return ArchiveUrlProblem::kNotAUrl;
    if (QDir::isRelativePath(path)) return ArchiveUrlProblem::kRelativeFile;
    return ArchiveUrlProblem::kNone;
}

QString ChosenArchiveUrl(const std::optional<QString>& dbOption) {
    // Only the option's presence is tested, so an empty --db value is returned as it is and then
    // fails to parse.
    if (dbOption) return *dbOption;
    const QString env = qEnvironmentVariable("MOLVANE_ARCHIVE");
    if (!env.isEmpty()) return env;
    const QString setting = ArchiveUrlSetting();
    if (!setting.isEmpty()) return setting;
    return DataFolder() + QStringLiteral("/archive.sqlite");
}

QString ArchiveDisplayName(const ArchiveLocation& location) {
    return location.engine == ArchiveLocation::Engine::kSqlite ? DisplayPath(location.target)
                                                               : location.target;
}

QString StationName() {
    const QString station = qEnvironmentVariable("MOLVANE_STATION").trimmed();
    if (!station.isEmpty()) return station;
    const QString host = QSysInfo::machineHostName();
    // An empty host name falls back to the fixed name "station".
    return host.isEmpty() ? QStringLiteral("station") : host;
}
