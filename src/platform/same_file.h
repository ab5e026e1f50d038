#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Whether two names reach one file: the same device and inode, whatever the way there (another
// path, a hard link, a symbolic link). A name that does not exist reaches no file.
bool IsSameFile(const QString& a, const QString& b);

// The first of `files` that `name` reaches as well; none when it reaches none of them.
std::optional<qsizetype> SameFileAmong(const QString& name, const QStringList& files);

// The same for an open descriptor (standard output redirected into a file, say): the first of
// `files` it is open on; none when it is no regular file or none of them.
std::optional<qsizetype> DescriptorFileAmong(int fd, const QStringList& files);
