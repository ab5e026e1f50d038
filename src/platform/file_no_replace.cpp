/*
 * Gives a file a second name that must not exist yet by trying a hard link, then a rename with
 * RENAME_NOREPLACE, then an exclusive copy, moving on only when the errno means the file system
 * lacks that operation. The first two go through a table of function pointers that
 * SetNoReplaceCalls can swap out.
 */
#include "platform/file_no_replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

int RealRenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

constexpr NoReplaceCalls kRealCalls{::link, RealRenameNoReplace};
const NoReplaceCalls* g_calls = &kRealCalls;

// What says "this file system cannot do that", as opposed to a real failure.
bool NotSupported(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL ||
           error == ENOTSUP;
}

int CopyExclusively(const char* from, const char* to) {
    const int in = ::open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    // O_EXCL makes this fail with EEXIST when the target already exists; the function then returns
    // before the unlink below, so the existing file is left untouched.
    const int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        // Reads and writes interrupted by a signal are retried rather than treated as failures.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        // A write may take fewer bytes than asked, so it loops until the whole chunk is out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error = errno;
                break;
            }
            done += w;
        }
        if (error) break;
    }
    // The fsync comes before success is reported, so the copied data has reached the disk when 0
    // is returned.
    if (!error && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && !error) error = errno;
    ::close(in);
    // Never a half-written file under the name.
    if (error) ::unlink(to);
    return error;
}

}  // namespace

void SetNoReplaceCalls(const NoReplaceCalls* calls) {
    g_calls = calls ? calls : &kRealCalls;
}

int NameFileWithoutReplacing(const char* from, const char* to) {
    if (g_calls->link(from, to) == 0) return 0;
    // Any error other than "not supported", EEXIST included, is returned at once without trying
    // the next way.
    if (!NotSupported(errno)) return errno;
    if (g_calls->renameNoReplace(from, to) == 0) return 0;
    if (!NotSupported(errno)) return errno;
    return CopyExclusively(from, to);
}
