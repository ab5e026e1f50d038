// Simulated serial loggers: port COMn is the entry DIR/com/COM<n>, a symbolic link to the
// pseudo-terminal a simulator serves. Every such entry counts as a bridge-chip port; its arrival
// and removal are the entry appearing and disappearing.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ch341pt/ch341pt.h"
#include "platform/sim_dir.h"

namespace {

// An entry name is a port only as the simulator writes it: "COM1" to "COM256".
int PortOfEntry(const char* name) {
    return std::strncmp(name, "COM", 3) == 0 ? Ch341PortOfName(name) : 0;
}

class SimCh341PtDriver final : public Ch341PtDriver {
  public:
    explicit SimCh341PtDriver(const QString& simDir)
        : dir_(simDir), comDir_((simDir + QStringLiteral("/com")).toLocal8Bit().toStdString()) {}

    ~SimCh341PtDriver() override {
        routine_.store(nullptr);
        std::thread watcher;
        {
            // A routine still running may register again; it must not restart the watcher.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            watcher = std::move(watcher_);
        }
        if (watcher.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
            watcher.join();
        }
        if (inotifyFd_ >= 0) close(inotifyFd_);
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    bool SetDevNotify(const char*, Ch341NotifyRoutine routine) override {
        routine_.store(routine);
        if (!routine) return true;
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        return watcher_.joinable() || StartWatcher();
    }

    bool NameIsCH341(int port) override {
        if (port < 1 || port > kCh341MaxPorts) return false;
        struct stat st {};
        // lstat: the entry itself counts, even while its simulator is between pseudo-terminals.
        return lstat(SimSerialLinkPath(dir_, port).toLocal8Bit().constData(), &st) == 0 &&
               !S_ISDIR(st.st_mode);
    }

  private:
    // Called with mutex_ held. The watch is in place before this returns, so an entry created
    // afterwards is always reported.
    bool StartWatcher() {
        mkdir(dir_.toLocal8Bit().constData(), 0700);
        mkdir(comDir_.c_str(), 0700);
        if (inotifyFd_ < 0) inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotifyFd_ < 0 || wakeFd_ < 0) return false;
        if (inotify_add_watch(inotifyFd_, comDir_.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR) < 0)
            return false;
        watcher_ = std::thread([this] { Watch(); });
        return true;
    }

    void Watch() {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            const ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
            if (n <= 0) continue;
            for (ssize_t pos = 0; pos < n;) {
                inotify_event event;
                std::memcpy(&event, buffer + pos, sizeof event);
                const char* name = buffer + pos + sizeof(inotify_event);
                pos += ssize_t(sizeof(inotify_event) + event.len);
                // A folder is no port, as NameIsCH341 says too.
                if (event.len == 0 || (event.mask & IN_ISDIR)) continue;
                const int port = PortOfEntry(name);
                if (port == 0) continue;
                const long value = (event.mask & (IN_CREATE | IN_MOVED_TO)) ? port : -port;
                // Loaded per event: a routine replaced or cleared meanwhile takes effect at once.
                if (const Ch341NotifyRoutine routine = routine_.load()) routine(value);
            }
        }
    }

    const QString dir_;
    const std::string comDir_;
    std::atomic<Ch341NotifyRoutine> routine_{nullptr};
    std::mutex mutex_;  // guards watcher_, stopping_ and the descriptors while starting
    std::thread watcher_;
    bool stopping_ = false;
    int inotifyFd_ = -1;
    int wakeFd_ = -1;
};

}  // namespace

std::unique_ptr<Ch341PtDriver> MakeSimCh341PtDriver(const QString& simDir) {
    return std::make_unique<SimCh341PtDriver>(simDir);
}
