/*
 * Writes to a hidden temporary file in the target's folder and renames it over the target on
 * commit, so the target holds either its old content or the whole new content. ResolveOutputName
 * picks the real target first: a name that is not a symbolic link is used as it is, a link named
 * by the program is refused, and a link named by the user is followed only through links and a
 * final folder the effective user owns. Discard runs on cancel, on failure and on destruction; it
 * closes the file and removes any temporary file left.
 */
#include "platform/save_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

#include "platform/file_status.h"

namespace {

// As the kernel gives up on a chain of links.
constexpr int kMaxLinks = 40;

bool LinkStat(const QString& name, struct stat& st) {
    return ::lstat(QFile::encodeName(name).constData(), &st) == 0;
}

}  // namespace

OutputTarget ResolveOutputName(const QString& name, NameOrigin origin) {
    struct stat st;
    // A name that does not exist yet, or one that is not a link, is written as given.
    if (!LinkStat(name, st) || !S_ISLNK(st.st_mode)) return {Status::Ok(), name};
    if (origin == NameOrigin::kProgram) return {Status(StatusCode::kLinkNotFollowed), name};
    const Status elsewhere(StatusCode::kLinkElsewhere);
    const uid_t me = ::geteuid();
    // Every link on the way the user's own: one another user planted is never taken.
    QString current = name;
    int links = 0;
    // Links are followed one hop at a time with lstat so that each link's owner can be checked;
    // the hop count is tested before the owner, and reaching kMaxLinks gives ELOOP.
    for (; LinkStat(current, st) && S_ISLNK(st.st_mode); ++links) {
        if (links == kMaxLinks) return {Status(StatusCode::kIoError, ELOOP), name};
        if (st.st_uid != me) return {elsewhere, name};
        current = QFileInfo(current).symLinkTarget();
    }
    const QFileInfo target(current);
    // canonicalPath resolves links in the folder part and is empty when the folder does not exist,
    // which the check below reports as ENOENT.
    const QString folder = target.absoluteDir().canonicalPath();
    struct stat folderStat;
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &folderStat) != 0)
        return {Status(StatusCode::kIoError, ENOENT), name};
    if (folderStat.st_uid != me) return {elsewhere, name};
    return {Status::Ok(), folder + QLatin1Char('/') + target.fileName()};
}

SaveFile::SaveFile(const QString& name, NameOrigin origin) : m_name(name), m_origin(origin) {}

SaveFile::~SaveFile() {
    Discard();
}

bool SaveFile::open(OpenMode mode) {
    if (isOpen() || !(mode & WriteOnly)) return false;
    m_status = Status::Ok();
    const OutputTarget target = ResolveOutputName(m_name, m_origin);
    if (!target.status) {
        m_status = target.status;
        setErrorString(m_status.Describe());
        return false;
    }
    m_target = target.path;
    const QByteArray targetName = QFile::encodeName(m_target);
    struct stat existing;
    // The target's current mode is kept for the temporary file, and a folder at the target is
    // refused with EISDIR.
    const bool replaces = ::stat(targetName.constData(), &existing) == 0;
    if (replaces && S_ISDIR(existing.st_mode)) {
        m_status = Status(StatusCode::kIoError, EISDIR);
        setErrorString(m_status.Describe());
        return false;
    }
    // Hidden, so nothing that lists the folder takes it for a file of its own.
    const QString folder = QFileInfo(m_target).absolutePath();
    int fd = -1;
    // Up to 16 random names are tried, and only EEXIST leads to another try; O_EXCL with
    // O_NOFOLLOW keeps the open from going through a link planted under the name.
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        m_temporary = folder + QStringLiteral("/.saving-") +
                      QString::number(QRandomGenerator::system()->generate64(), 16);
        fd = ::open(QFile::encodeName(m_temporary).constData(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        m_status = Status::FromErrno();
        setErrorString(m_status.Describe());
        m_temporary.clear();
        return false;
    }
    // A replaced file's permission bits go to the new one, so replacing it leaves them unchanged;
    // a new file gets 0666 less the umask.
    if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        m_status = Status::FromErrno();
        ::close(fd);
        Discard();
        return false;
    }
    if (!QFile::open(fd, mode, AutoCloseHandle)) {
        m_status = Status(StatusCode::kIoError, EIO);
        ::close(fd);
        Discard();
        return false;
    }
    return true;
}

bool SaveFile::commit() {
    if (!isOpen() || m_temporary.isEmpty()) return false;
    // The flush and fsync put the data on disk before the rename makes it visible under the
    // target's name.
    bool ok = error() == NoError && flush();
    if (ok && ::fsync(handle()) != 0) ok = false;
    if (!ok) m_status = FileDeviceStatus(*this);
    // Closing can report a late write error, so the device's error is checked again after it.
    close();
    if (ok && error() != NoError) {
        m_status = FileDeviceStatus(*this);
        ok = false;
    }
    // The temporary file sits in the target's folder, so the rename replaces the target in one
    // step within the same file system.
    if (ok && ::rename(QFile::encodeName(m_temporary).constData(),
                       QFile::encodeName(m_target).constData()) != 0) {
        m_status = Status::FromErrno();
        setErrorString(m_status.Describe());
        ok = false;
    }
    // After the rename the temporary name is gone; clearing it leaves Discard nothing to unlink,
    // while on any failure Discard removes the temporary file and the target stays as it was.
    if (ok) m_temporary.clear();
    Discard();
    return ok;
}

void SaveFile::cancelWriting() {
    Discard();
}

Status SaveFile::status() const {
    if (!m_status.ok()) return m_status;
    // A short write leaves no error on the device: the system's errno says why.
    return FileDeviceStatus(*this);
}

// A second call does nothing, because the file is closed and the temporary name is already
// cleared.
void SaveFile::Discard() {
    if (isOpen()) close();
    if (m_temporary.isEmpty()) return;
    ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}
