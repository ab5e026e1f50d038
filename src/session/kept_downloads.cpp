/*
 * Keeps every download under a name that is never reused. The identity is made safe as a file name
 * and joined with the local start minute to form a base name. The recording is written to a hidden
 * temporary file, which is then given the first free name by a call that never replaces, trying a
 * counter from 2 upward, and the temporary is removed afterwards. Keeping can be turned off by the
 * environment or by the user's setting.
 */
#include "session/kept_downloads.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QUuid>
#include <cerrno>

#include "platform/file_no_replace.h"
#include "platform/log.h"
#include "session/file_commands.h"
#include "session/user_settings.h"

namespace {

// Far beyond any real number of downloads of one recording; it only bounds the search.
constexpr int kMaxCounter = 9999;
// An identity is ten characters; a longer one is cut so the name stays well under NAME_MAX.
constexpr qsizetype kMaxIdentityChars = 64;

}  // namespace

QString SafeFileNameOfIdentity(QString id, const QString& empty) {
    // NUL padding goes first so the trim that follows can reach any trailing spaces.
    id.remove(QChar(0));  // padding of the identity field
    // Trimmed before cutting, so the 64 characters kept are the meaningful ones.
    id = id.trimmed().left(kMaxIdentityChars);
    for (QChar& c : id)
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control) c = QLatin1Char('_');
    // Hidden, "." or "..", or taken for an option by a command it is passed to.
    if (id.startsWith(QLatin1Char('.')) || id.startsWith(QLatin1Char('-')))
        id[0] = QLatin1Char('_');
    // An identity that was all padding or blanks falls back to the caller's text.
    return id.isEmpty() ? empty : id;
}

QString DataFolder() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored as if unset.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/molvane-velquist");
}

QString KeptDownloadsFolder() {
    return DataFolder() + QStringLiteral("/downloads");
}

QString RecordingBaseName(const CRecording& r) {
    LocalFields f;
    // A start time that cannot be broken down is named from default fields, so the file is still
    // written.
    if (!BreakDownLocalTime(r.m_startTime, f)) f = LocalFields{};
    const QString time = QStringLiteral("%1%2%3-%4%5")
                             .arg(f.year, 4, 10, QLatin1Char('0'))
                             .arg(f.month, 2, 10, QLatin1Char('0'))
                             .arg(f.day, 2, 10, QLatin1Char('0'))
                             .arg(f.hour, 2, 10, QLatin1Char('0'))
                             .arg(f.minute, 2, 10, QLatin1Char('0'));
    // The result looks like IDENTITY_20260601-0800.
    return SafeFileNameOfIdentity(r.m_id, QStringLiteral("logger")) + QLatin1Char('_') + time;
}

KeptFile SaveRecordingUnique(CRecording& r, const QString& dir, bool partial) {
    KeptFile kept;
    if (!HasReadingsToSave(r)) {
        kept.status = Status(StatusCode::kBadData);
        return kept;
    }
    // errno is taken right after mkpath fails, before logging can change it.
    if (!QDir().mkpath(dir)) {
        kept.status = Status(StatusCode::kIoError, errno);
        qCDebug(lcFile) << "cannot create" << dir;
        return kept;
    }
    // A hidden name without the extension, so nothing that lists recordings takes it for one.
    const QString temporary =
        dir + QStringLiteral("/.keeping-") + QUuid::createUuid().toString(QUuid::Id128);
    kept.status = SaveRecordingFile(r, temporary, NameOrigin::kProgram);
    if (!kept.status) return kept;

    const QByteArray from = QFile::encodeName(temporary);
    const QString base = RecordingBaseName(r) + (partial ? QStringLiteral("_partial") : QString());
    // Preset so that, when all 9999 names are taken, the failure reads as an existing file.
    kept.status = Status(StatusCode::kIoError, EEXIST);
    for (int n = 1; n <= kMaxCounter; ++n) {
        // The first try has no counter, so the names are BASE.mvrd, BASE_2.mvrd, BASE_3.mvrd and
        // so on.
        const QString path = dir + QLatin1Char('/') + base +
                             (n == 1 ? QString() : QLatin1Char('_') + QString::number(n)) +
                             QStringLiteral(".mvrd");
        const int error =
            NameFileWithoutReplacing(from.constData(), QFile::encodeName(path).constData());
        if (error == 0) {
            kept = {true, path, Status::Ok()};
            break;
        }
        // Any error other than a taken name stops the search at once, rather than trying further
        // counters.
        if (error != EEXIST) {
            kept.status = Status(StatusCode::kIoError, error);
            break;
        }
    }
    ::unlink(from.constData());
    qCDebug(lcFile) << "download kept:" << kept.saved << kept.path << kept.status.Describe();
    return kept;
}

bool KeepDownloadsEnabled() {
    const QString env = qEnvironmentVariable("MOLVANE_KEEP_DOWNLOADS").trimmed().toLower();
    // The value is trimmed and lowercased first, so " OFF " turns keeping off; an empty or other
    // value leaves the choice to the setting.
    for (const char* off : {"0", "off", "no", "false"})
        if (env == QLatin1String(off)) return false;
    return KeepDownloadsSetting();
}

QString DisplayPath(const QString& path) {
    const QString home = QDir::homePath();
    // Requiring a slash after home keeps /home/annex from matching the home /home/ann, and a home
    // of "/" is never shortened.
    if (home.size() > 1 && path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}
