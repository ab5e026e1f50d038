#include "signing/station_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>

namespace {

QString ConfigHome() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

StationKeyResult Failed(StationKeyProblem problem, int error = errno) {
    return {problem, error ? Status(StatusCode::kIoError, error) : Status()};
}

// Writes bytes to a new temporary file beside `path` with the mode, synced; returns its name.
bool WriteTemporary(const QString& path, const QByteArray& bytes, mode_t mode, QString& temp) {
    temp = path + QStringLiteral(".new-%1").arg(::getpid());
    const QByteArray name = QFile::encodeName(temp);
    ::unlink(name.constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(name.constData());
        errno = error ? error : EIO;
    }
    return ok;
}

// Puts the temporary file in place: over an old one when `replace`, else only where none is.
bool Install(const QString& temp, const QString& path, bool replace) {
    const QByteArray from = QFile::encodeName(temp), to = QFile::encodeName(path);
    bool ok;
    if (replace) {
        ok = ::rename(from.constData(), to.constData()) == 0;
    } else {
        // A hard link fails where the name exists: no check-then-write race with another
        // process making a key at the same moment.
        ok = ::link(from.constData(), to.constData()) == 0;
    }
    const int error = errno;
    ::unlink(from.constData());
    errno = error;
    return ok;
}

}  // namespace

QString StationKeyPath() {
    return ConfigHome() + QStringLiteral("/molvane-velquist/station.key");
}

QString PublicKeyPathOf(const QString& keyPath) {
    QString path = keyPath;
    if (path.endsWith(QStringLiteral(".key"))) path.chop(4);
    return path + QStringLiteral(".pub");
}

QString StationPublicKeyPath() {
    return PublicKeyPathOf(StationKeyPath());
}

QString EarlierKeysFolderOf(const QString& keyPath) {
    return QFileInfo(keyPath).absolutePath() + QStringLiteral("/keys");
}

QString EarlierKeysFolder() {
    return EarlierKeysFolderOf(StationKeyPath());
}

namespace {

// Keeps a public key in the folder of earlier keys under its id; one kept there already stays.
bool KeepEarlierKey(const QString& folder, const StationPublicKey& key) {
    if (!QDir().mkpath(folder)) return false;
    const QString path = folder + QLatin1Char('/') + KeyIdText(key.id) + QStringLiteral(".pub");
    QString temp;
    if (!WriteTemporary(path, PublicKeyFile(key), 0644, temp)) return false;
    return Install(temp, path, false) || errno == EEXIST;
}

// The key pair being replaced, both halves as far as they can be read: each public key goes to
// the earlier keys before anything is replaced, so what it signed stays checkable.
bool KeepReplacedKeys(const QString& path) {
    const QString folder = EarlierKeysFolderOf(path);
    StationKeyPair old;
    if (LoadStationKey(path, old).ok() && !KeepEarlierKey(folder, old.pub)) return false;
    StationPublicKey oldPub;
    if (LoadPublicKey(PublicKeyPathOf(path), oldPub).ok() && !KeepEarlierKey(folder, oldPub))
        return false;
    return true;
}

}  // namespace

StationKeyResult CreateStationKey(const QString& path, bool replace, StationKeyPair& pair) {
    if (!replace && QFileInfo::exists(path)) return {StationKeyProblem::kExists, {}};
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return Failed(StationKeyProblem::kWriteFailed);
    StationKeyPair made;
    if (!MakeKeyPair(made)) return {StationKeyProblem::kNoRandomness, {}};
    if (replace && !KeepReplacedKeys(path)) return Failed(StationKeyProblem::kWriteFailed);
    // Both halves are written first, then put in place; a failure on the way puts the old
    // secret key back (or removes the new one), so no secret key is left beside a public key
    // of another pair.
    const QString pubPath = PublicKeyPathOf(path);
    QString secretTemp, pubTemp;
    if (!WriteTemporary(path, SecretKeyFile(made), 0600, secretTemp))
        return Failed(StationKeyProblem::kWriteFailed);
    if (!WriteTemporary(pubPath, PublicKeyFile(made.pub), 0644, pubTemp)) {
        const StationKeyResult failed = Failed(StationKeyProblem::kWriteFailed);
        ::unlink(QFile::encodeName(secretTemp).constData());
        return failed;
    }
    const QByteArray name = QFile::encodeName(path);
    const QString backup = path + QStringLiteral(".old-%1").arg(::getpid());
    const QByteArray backupName = QFile::encodeName(backup);
    ::unlink(backupName.constData());
    const bool hadOld = replace && ::link(name.constData(), backupName.constData()) == 0;
    if (!Install(secretTemp, path, replace)) {
        const StationKeyResult failed = errno == EEXIST
                                            ? StationKeyResult{StationKeyProblem::kExists, {}}
                                            : Failed(StationKeyProblem::kWriteFailed);
        ::unlink(QFile::encodeName(pubTemp).constData());
        if (hadOld) ::unlink(backupName.constData());
        return failed;
    }
    if (!Install(pubTemp, pubPath, true)) {
        const StationKeyResult failed = Failed(StationKeyProblem::kWriteFailed);
        if (hadOld)
            ::rename(backupName.constData(), name.constData());
        else
            ::unlink(name.constData());
        return failed;
    }
    if (hadOld) ::unlink(backupName.constData());
    pair = made;
    return {};
}

StationKeyResult LoadStationKey(const QString& path, StationKeyPair& pair) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? StationKeyResult{StationKeyProblem::kMissing, {}}
                               : Failed(StationKeyProblem::kUnreadable);
    }
    struct stat st {};
    QByteArray bytes;
    bool tooOpen = false;
    if (::fstat(fd, &st) == 0) {
        // As ssh does with its keys: a secret others may read is not used.
        tooOpen = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < 65536)
            bytes.append(buffer, n);
    }
    ::close(fd);
    if (tooOpen) return {StationKeyProblem::kTooOpen, {}};
    switch (ReadSecretKeyFile(bytes, pair)) {
        case KeyFileProblem::kNone:
            return {};
        case KeyFileProblem::kEncrypted:
            return {StationKeyProblem::kEncrypted, {}};
        default:
            return {StationKeyProblem::kNotAKey, {}};
    }
}

std::vector<StationPublicKey> StationKnownKeys() {
    std::vector<StationPublicKey> keys;
    StationPublicKey key;
    if (LoadPublicKey(StationPublicKeyPath(), key).ok()) keys.push_back(key);
    const QDir earlier(EarlierKeysFolder());
    for (const QString& name :
         earlier.entryList({QStringLiteral("*.pub")}, QDir::Files, QDir::Name)) {
        if (!LoadPublicKey(earlier.filePath(name), key).ok()) continue;
        const bool known = std::any_of(
            keys.begin(), keys.end(), [&key](const StationPublicKey& k) { return k.id == key.id; });
        if (!known) keys.push_back(key);
    }
    return keys;
}

StationKeyResult LoadPublicKey(const QString& path, StationPublicKey& key) {
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        return errno == ENOENT ? StationKeyResult{StationKeyProblem::kMissing, {}}
                               : Failed(StationKeyProblem::kUnreadable);
    }
    return ReadPublicKeyFile(file.read(65536), key) == KeyFileProblem::kNone
               ? StationKeyResult{}
               : StationKeyResult{StationKeyProblem::kNotAKey, {}};
}
