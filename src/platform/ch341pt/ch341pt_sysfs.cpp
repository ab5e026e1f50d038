// Real bridge chips: the kernel's ch341 driver names their ports ttyUSB<k>, which the program
// calls COM<k+1>. Whether a port is a bridge chip's is read from sysfs, from the USB device
// above the tty, and its place from the USB interface in between; arrivals and removals come
// from udev, or from rescanning where udev is absent.

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ch341pt/ch341pt.h"
#include "platform/log.h"
#include "platform/notify_hook.h"
#include "platform/udev_presence.h"
#include "platform/usb_ids.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemSysfs = "/sys";
constexpr int kRescanMs = 1000;
// How long after a bridge chip's arrival its port must be there.
constexpr int kPortlessLookMs = 2000;
// Receive errors in a row, with nothing received in between, after which the monitor counts as
// broken: a socket that reports data it cannot deliver would otherwise keep the thread busy.
constexpr int kMaxReceiveErrors = 8;

// COM<k+1> for a tty named "ttyUSB<k>", else 0.
int PortOfTtyName(const std::string& name) {
    const std::string prefix = "ttyUSB";
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = name.substr(prefix.size());
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) return 0;
    int k = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        k = k * 10 + (c - '0');
    }
    return k < kCh341MaxPorts ? k + 1 : 0;
}

// A sysfs id file holds four hex digits and a line end.
std::optional<std::uint16_t> ReadHexId(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text.empty() || text.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + unsigned(digit);
    }
    return std::uint16_t(value);
}

// Whether a sysfs folder name is a USB interface's: "<bus>-<port>[.<port>...]:<config>.<number>".
bool IsInterfaceName(const std::string& name) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
        return i > start;
    };
    const auto skip = [&](char c) {
        if (i >= name.size() || name[i] != c) return false;
        ++i;
        return true;
    };
    if (!digits() || !skip('-') || !digits()) return false;
    while (skip('.'))
        if (!digits()) return false;
    return skip(':') && digits() && skip('.') && digits() && i == name.size();
}

// What sysfs says of a port: whether a bridge chip's USB device is above its tty, and the
// interface of that device it hangs below ("1-2.4:1.0"; empty when there is none).
struct PortUsb {
    bool bridge = false;
    std::string interface;
};

class SysfsCh341PtDriver final : public Ch341PtDriver {
  public:
    explicit SysfsCh341PtDriver(std::string root) : root_(std::move(root)), ids_(BridgeChipIds()) {}

    ~SysfsCh341PtDriver() override {
        hook_.Set(nullptr, nullptr);
        std::thread worker;
        {
            // A routine still running may register again; it must not restart the worker.
            std::lock_guard lock(mutex_);
            stopping_ = true;
            worker = std::move(worker_);
        }
        if (worker.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
            worker.join();
        }
        if (wakeFd_ >= 0) close(wakeFd_);
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    bool SetDevNotify(const char*, Ch341NotifyRoutine routine, void* context) override {
        hook_.Set(routine, context);
        if (!routine) return true;
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        if (worker_.joinable()) return true;
        if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0) return false;
        // The monitor listens before the snapshot is taken, so no change falls in between.
        const bool udev = OpenMonitor();
        std::set<int> present = BridgePorts();
        // The adapters without a port there now are the start-up scan's to find.
        const std::vector<std::string> portlessNow = BridgesWithoutPort();
        std::set<std::string> portless(portlessNow.begin(), portlessNow.end());
        if (udev)
            worker_ = std::thread([this, present, portless]() mutable {
                FollowUdev(std::move(present), std::move(portless));
            });
        else
            worker_ = std::thread([this, present, portless]() mutable {
                Rescan(std::move(present), std::move(portless));
            });
        return true;
    }

    bool NameIsCH341(int port) override { return Look(port).bridge; }

    std::string PlaceOf(int port) override {
        const PortUsb usb = Look(port);
        return usb.bridge && !usb.interface.empty() ? "serial:" + usb.interface : std::string();
    }

    std::vector<std::string> BridgesWithoutPort() override {
        std::vector<std::string> portless;
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(root_) / "bus/usb/devices", ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // Interfaces ("1-2:1.0") and root hubs ("usb1") are no adapters.
            if (name.find(':') != std::string::npos || name.compare(0, 3, "usb") == 0) continue;
            const auto vendor = ReadHexId(it->path() / "idVendor");
            const auto product = ReadHexId(it->path() / "idProduct");
            if (!vendor || !product || !ContainsUsbId(ids_, *vendor, *product)) continue;
            if (!HasPort(it->path(), name)) portless.push_back(name);
        }
        std::sort(portless.begin(), portless.end());
        return portless;
    }

  private:
    // Whether a ttyUSB port hangs below one of the device's interfaces.
    static bool HasPort(const fs::path& device, const std::string& name) {
        std::error_code ec;
        for (fs::directory_iterator it(device, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().compare(0, name.size() + 1, name + ":") != 0)
                continue;
            std::error_code inner;
            for (fs::directory_iterator port(it->path(), inner), last; !inner && port != last;
                 port.increment(inner))
                if (port->path().filename().string().compare(0, 6, "ttyUSB") == 0) return true;
        }
        return false;
    }

    // Tells once of each bridge without a port that was not there at the last look. Given the
    // look before (rescanning), only of one that had no port then too: a look can fall between
    // the removal of an adapter's port and of the adapter itself, or between its arrival and
    // its port's, and such a passing state is no adapter without a port.
    void LookForPortless(std::set<std::string>& told, std::set<std::string>* lookBefore = nullptr) {
        const std::vector<std::string> now = BridgesWithoutPort();
        std::set<std::string> stillTold;
        bool fresh = false;
        for (const std::string& name : now) {
            if (told.count(name)) {
                stillTold.insert(name);
            } else if (!lookBefore || lookBefore->count(name)) {
                stillTold.insert(name);
                fresh = true;
            }
        }
        told = std::move(stillTold);
        if (lookBefore) *lookBefore = std::set<std::string>(now.begin(), now.end());
        if (fresh) Deliver(0);
    }

    PortUsb Look(int port) {
        if (port < 1 || port > kCh341MaxPorts) return {};
        std::error_code ec;
        const fs::path top = fs::canonical(root_, ec);
        if (ec) return {};
        const fs::path device =
            fs::canonical(top / "class/tty" / ("ttyUSB" + std::to_string(port - 1)) / "device", ec);
        if (ec) return {};
        // The tty hangs below the USB interface, which hangs below the USB device: the first
        // folder upwards that has the device's ids, and the interface on the way there.
        std::string interface;
        for (fs::path dir = device;; dir = dir.parent_path()) {
            if (fs::exists(dir / "idVendor", ec)) {
                const auto vendor = ReadHexId(dir / "idVendor");
                const auto product = ReadHexId(dir / "idProduct");
                const bool bridge = vendor && product && ContainsUsbId(ids_, *vendor, *product);
                qCDebug(lcSerial, "ttyUSB%d hangs below %04x:%04x: %s", port - 1,
                        vendor.value_or(0), product.value_or(0),
                        bridge ? "a bridge chip" : "not a bridge chip");
                // An interface is the device's own when named after it ("1-2.4" has "1-2.4:1.0").
                const std::string owner = dir.filename().string() + ":";
                if (interface.compare(0, owner.size(), owner) != 0) interface.clear();
                return {bridge, interface};
            }
            if (interface.empty() && IsInterfaceName(dir.filename().string()))
                interface = dir.filename().string();
            if (dir == top || dir == dir.parent_path()) return {};
        }
    }

    // The bridge-chip ports present now, by port number.
    std::set<int> BridgePorts() {
        std::set<int> ports;
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(root_) / "class/tty", ec), end; !ec && it != end;
             it.increment(ec)) {
            const int port = PortOfTtyName(it->path().filename().string());
            if (port > 0 && NameIsCH341(port)) ports.insert(port);
        }
        return ports;
    }

    // Called with mutex_ held.
    bool OpenMonitor() {
        if (root_ != kSystemSysfs || !UdevAnnouncesDevices()) {
            qCDebug(lcSerial) << "no udev events here: the ports are rescanned every second";
            return false;
        }
        udev_ = udev_new();
        if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ &&
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) >= 0 &&
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") >= 0 &&
            udev_monitor_enable_receiving(monitor_) >= 0 && udev_monitor_get_fd(monitor_) >= 0)
            return true;
        qCWarning(lcSerial) << "cannot listen to udev: the ports are rescanned every second";
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
        monitor_ = nullptr;
        udev_ = nullptr;
        return false;
    }

    // reported: the bridge-chip ports known to be present. A removed device has left sysfs, so
    // its name alone says whether its removal concerns the program. portless: the bridges known
    // to have no port. Returns when stopped; should the monitor fail, it says so and the ports
    // are rescanned instead.
    void FollowUdev(std::set<int> reported, std::set<std::string> portless) {
        const int monitorFd = udev_monitor_get_fd(monitor_);
        int receiveErrors = 0;
        std::string failure;  // why the monitor was given up
        // A USB device's arrival is told before its driver has made the port: whether a bridge
        // got none is looked at a while after.
        int lookInMs = -1;
        while (failure.empty()) {
            pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {monitorFd, POLLIN, 0}};
            const int ready = poll(fds, 2, lookInMs);
            if (ready == 0) {
                lookInMs = -1;
                LookForPortless(portless);
                continue;
            }
            if (ready < 0) {
                if (errno == EINTR) continue;
                failure = std::string("waiting for udev events failed: ") + std::strerror(errno);
                continue;
            }
            if (fds[0].revents) return;
            if (fds[1].revents & POLLNVAL) {
                failure = "the udev monitor's socket is gone";
                continue;
            }
            errno = 0;
            udev_device* device = udev_monitor_receive_device(monitor_);
            if (!device) {
                const int error = errno;
                // Nothing there, or a message that was no event of ours (another subsystem's, a
                // stranger's): the socket works.
                if (error == 0 || error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
                    receiveErrors = 0;
                    continue;
                }
                // ENOBUFS: the socket overflowed and events were lost. Whatever they said, sysfs
                // tells which ports are there now.
                qCWarning(lcSerial, "receiving a udev event failed (%s): the ports are rescanned",
                          std::strerror(error));
                Reconcile(reported);
                if (++receiveErrors == kMaxReceiveErrors)
                    failure = "receiving udev events keeps failing";
                continue;
            }
            receiveErrors = 0;
            const char* action = udev_device_get_action(device);
            const char* name = udev_device_get_sysname(device);
            const char* subsystem = udev_device_get_subsystem(device);
            const std::string act = action ? action : "";
            const bool usbDevice = subsystem && std::strcmp(subsystem, "usb") == 0;
            const int port = name && !usbDevice ? PortOfTtyName(name) : 0;
            udev_device_unref(device);
            if (usbDevice) {
                if (act == "add" || act == "bind" || act == "unbind") lookInMs = kPortlessLookMs;
                continue;
            }
            if (port == 0) continue;
            // An add of a port reported already (found by a rescan after a lost event) is none.
            if (act == "add" && NameIsCH341(port)) {
                if (reported.insert(port).second) Deliver(port);
            } else if (act == "remove" && reported.erase(port) > 0) {
                Deliver(-port);
            }
        }
        qCWarning(lcSerial, "%s: the ports are rescanned every second from now on",
                  failure.c_str());
        // Events may have gone missing while the monitor failed: the first scan is at once.
        Reconcile(reported);
        Rescan(std::move(reported), std::move(portless));
    }

    // reported: as for FollowUdev.
    void Rescan(std::set<int> reported, std::set<std::string> portless) {
        std::set<std::string> lookBefore = portless;
        for (;;) {
            pollfd wake{wakeFd_, POLLIN, 0};
            const int ready = poll(&wake, 1, kRescanMs);
            if (ready > 0) return;
            if (ready < 0) {
                if (errno == EINTR) continue;
                qCWarning(lcSerial, "waiting to rescan failed (%s): ports are no longer followed",
                          std::strerror(errno));
                return;
            }
            Reconcile(reported);
            LookForPortless(portless, &lookBefore);
        }
    }

    // Delivers the differences between the ports reported and the bridge-chip ports present
    // now, which are the ones reported afterwards. Removals first: when one logger replaced
    // another unseen, the program must end up serving the one that arrived.
    void Reconcile(std::set<int>& reported) {
        const std::set<int> now = BridgePorts();
        for (const int port : reported)
            if (!now.count(port)) Deliver(-port);
        for (const int port : now)
            if (!reported.count(port)) Deliver(port);
        reported = now;
    }

    // Called with no lock held: the routine may call back into the driver.
    void Deliver(long value) { hook_.Call(value); }

    const std::string root_;
    const std::vector<UsbId> ids_;
    NotifyHook<long> hook_;
    std::mutex mutex_;  // guards worker_, stopping_ and the descriptors while starting
    std::thread worker_;
    bool stopping_ = false;
    int wakeFd_ = -1;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};

}  // namespace

std::unique_ptr<Ch341PtDriver> MakeSysfsCh341PtDriver(const QString& sysRoot) {
    return std::make_unique<SysfsCh341PtDriver>(sysRoot.toLocal8Bit().toStdString());
}
