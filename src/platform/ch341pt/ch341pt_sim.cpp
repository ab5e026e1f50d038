// Simulated serial loggers: port COMn is the entry DIR/com/COM<n>, a symbolic link to the
// pseudo-terminal a simulator serves. Every such entry counts as a bridge-chip port; its arrival
// and removal are the entry appearing and disappearing.

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ch341pt/ch341pt.h"
#include "platform/folder_watcher.h"
#include "platform/notify_hook.h"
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
        hook_.Set(nullptr, nullptr);
        watcher_.Stop();
    }

    bool SetDevNotify(const char*, Ch341NotifyRoutine routine, void* context) override {
        hook_.Set(routine, context);
        if (!routine) return true;
        return watcher_.Start(dir_.toLocal8Bit().toStdString(), comDir_);
    }

    bool NameIsCH341(int port) override {
        if (port < 1 || port > kCh341MaxPorts) return false;
        struct stat st {};
        // lstat: the entry itself counts, even while its simulator is between pseudo-terminals.
        return lstat(SimSerialLinkPath(dir_, port).toLocal8Bit().constData(), &st) == 0 &&
               !S_ISDIR(st.st_mode);
    }

    // A simulated port's place is its entry's name: the number never changes while it is there.
    std::string PlaceOf(int port) override {
        return NameIsCH341(port) ? "serial:COM" + std::to_string(port) : std::string();
    }

  private:
    void OnEntry(const char* name, bool appeared, bool isFolder) {
        // A folder is no port, as NameIsCH341 says too.
        if (isFolder) return;
        const int port = PortOfEntry(name);
        if (port == 0) return;
        // Looked up per event: a routine replaced or cleared meanwhile takes effect at once.
        hook_.Call(appeared ? port : -port);
    }

    const QString dir_;
    const std::string comDir_;
    NotifyHook<long> hook_;
    FolderWatcher watcher_{[this](const char* name, bool appeared, bool isFolder) {
        OnEntry(name, appeared, isFolder);
    }};
};

}  // namespace

std::unique_ptr<Ch341PtDriver> MakeSimCh341PtDriver(const QString& simDir) {
    return std::make_unique<SimCh341PtDriver>(simDir);
}
