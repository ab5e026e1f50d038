/*
 * Runs an inotify watch on one folder in a thread of its own and passes each named entry event to
 * the handler, with an eventfd that wakes the thread for Stop. Start creates the descriptors and
 * the watch under the mutex before it spawns the thread. Stop marks the watcher as stopping, takes
 * the thread out under the mutex, then signals and joins it outside the lock. Both descriptors are
 * kept until destruction.
 */
#include "platform/folder_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

FolderWatcher::FolderWatcher(Handler handler) : m_handler(std::move(handler)) {}

FolderWatcher::~FolderWatcher() {
    Stop();
    if (m_inotifyFd >= 0) close(m_inotifyFd);
    if (m_wakeFd >= 0) close(m_wakeFd);
}

bool FolderWatcher::Start(const std::string& parent, const std::string& folder) {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return false;
    // A joinable thread means the watcher is already running, so a second Start succeeds without
    // adding a second watch.
    if (m_thread.joinable()) return true;
    // The mkdir results are ignored: a folder that already exists is fine, and any other failure
    // shows up when inotify_add_watch fails below.
    mkdir(parent.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    if (m_inotifyFd < 0) m_inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_wakeFd < 0) m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_inotifyFd < 0 || m_wakeFd < 0) return false;
    if (inotify_add_watch(m_inotifyFd, folder.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0)
        return false;
    // The watch exists before the thread starts, so events from after Start returns wait in the
    // inotify descriptor until the thread reads them.
    m_thread = std::thread([this] { Watch(); });
    return true;
}

void FolderWatcher::Stop() {
    std::thread thread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // The join happens outside the mutex, so a handler that calls Start meanwhile takes the
        // lock, sees m_stopping and fails instead of deadlocking.
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        const std::uint64_t one = 1;
        // Writing to the eventfd makes its counter non-zero, which wakes the poll in Watch with
        // the first descriptor readable; the byte count is not checked.
        [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof one);
        thread.join();
    }
}

void FolderWatcher::Watch() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_inotifyFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake descriptor is checked first, so once Stop has signalled, pending inotify events
        // are no longer delivered.
        if (fds[0].revents) return;
        const ssize_t n = read(m_inotifyFd, buffer, sizeof buffer);
        // The inotify descriptor is non-blocking, so a read with nothing to give returns an error
        // and the loop goes back to poll.
        if (n <= 0) continue;
        for (ssize_t pos = 0; pos < n;) {
            inotify_event event;
            // The header is copied out of the buffer; the name follows it, and event.len counts
            // the name with its padding, so adding it moves pos to the next event.
            std::memcpy(&event, buffer + pos, sizeof event);
            const char* name = buffer + pos + sizeof(inotify_event);
            pos += ssize_t(sizeof(inotify_event) + event.len);
            // Events that carry no name, which concern the watched folder itself, are skipped.
            if (event.len == 0) continue;
            // A delete and a move out both reach the handler with appeared false.
            m_handler(name, (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0,
                      (event.mask & IN_ISDIR) != 0);
        }
    }
}
