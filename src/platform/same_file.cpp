/*
 * Tells whether names or an open descriptor reach one file by comparing the device and inode
 * numbers that stat reports, following symbolic links. A name that cannot be stat'ed has no key
 * and matches nothing.
 */
#include "platform/same_file.h"

#include <sys/stat.h>

#include <QFile>

namespace {

struct FileKey {
    dev_t device;
    ino_t inode;
    bool operator==(const FileKey&) const = default;
};

std::optional<FileKey> KeyOf(const QString& name) {
    struct stat st;
    if (name.isEmpty() || ::stat(QFile::encodeName(name).constData(), &st) != 0)
        return std::nullopt;
    return FileKey{st.st_dev, st.st_ino};
}

std::optional<qsizetype> Among(const FileKey& key, const QStringList& files) {
    for (qsizetype i = 0; i < files.size(); ++i)
        if (KeyOf(files[i]) == key) return i;
    return std::nullopt;
}

}  // namespace

bool IsSameFile(const QString& a, const QString& b) {
    const auto first = KeyOf(a);
    // Checking first on its own keeps two missing names, both empty optionals, from counting as
    // the same file.
    return first && KeyOf(b) == first;
}

std::optional<qsizetype> SameFileAmong(const QString& name, const QStringList& files) {
    const auto key = KeyOf(name);
    if (!key) return std::nullopt;
    return Among(*key, files);
}

std::optional<qsizetype> DescriptorFileAmong(int fd, const QStringList& files) {
    struct stat st;
    // Only a regular file is looked up, so a terminal or pipe on the descriptor matches nothing.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Among(FileKey{st.st_dev, st.st_ino}, files);
}
