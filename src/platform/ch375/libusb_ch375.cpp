// Real USB loggers through libusb-1.0: the bulk chip's data pipe is endpoint 0x02 out and 0x82
// in on interface 0, in packets of the size its endpoint descriptor gives (64 on the full-speed
// chips known). Devices are found in sysfs (see usb_device_scan.h) and
// opened by their node, so a node this user may not open is told apart from no logger. An index
// is a slot that a logger's place (its port path) holds while it stays attached (usb_slots.h).
//
// How long a logger's thread can wait (the window's never calls in here). A command is one write
// and one read, each within one time-out of at most kMaxTransferMs, which also covers the
// packets of a reply and the retry after a stall; draining after a failed read takes at most
// kDrainRounds short reads of kDrainMs. So one step of the program waits at most
// 8 x 10 + 2 x 400 = 880 ms, and only when the logger does not answer; otherwise the drain
// before each command costs one read of kQuickDrainMs.

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ch375/ch375.h"
#include "platform/ch375/usb_device_scan.h"
#include "platform/ch375/usb_slots.h"
#include "platform/log.h"
#include "platform/notify_hook.h"
#include "platform/udev_presence.h"
#include "platform/usb_ids.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned char kEndpointOut = 0x02;
constexpr unsigned char kEndpointIn = 0x82;
constexpr int kInterface = 0;
// The packet size when the endpoint descriptor cannot be read.
constexpr std::uint32_t kDefaultPacketSize = 64;
constexpr unsigned kMaxTransferMs = 400;
constexpr unsigned kDrainMs = 10;
// An IN packet waiting on the device comes with the next frame (1 ms): what a reply left behind
// when its body came after the part asked for is caught this quickly.
constexpr unsigned kQuickDrainMs = 2;
constexpr int kDrainRounds = 8;
constexpr auto kRescanPeriod = std::chrono::seconds(1);
constexpr const char* kSysfs = "/sys";

// libusb takes 0 as "wait forever"; no call of ours may hang or hold the window long.
unsigned ClampTimeout(unsigned long ms) {
    return ms == 0 ? kMaxTransferMs : unsigned(std::min<unsigned long>(ms, kMaxTransferMs));
}

// A buffer of whole packets: a packet larger than the room left would end the transfer with an
// overflow.
std::uint32_t WholePackets(std::uint32_t bytes, std::uint32_t packet) {
    return std::max<std::uint32_t>(packet, (bytes + packet - 1) / packet * packet);
}

// Milliseconds left until the deadline; 0 once it has passed (never libusb's "no time-out").
unsigned LeftUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? unsigned(left) : 0;
}

// A device named by bus and address until it goes; a re-plugged one gets a new address.
using DeviceKey = std::pair<int, int>;

class LibusbCh375Driver final : public Ch375Driver {
  public:
    LibusbCh375Driver() : ids_(BulkChipIds()) {
        // Without USB (a container, no usbfs) every call fails and notification is off.
        if (libusb_init(&ctx_) != LIBUSB_SUCCESS) ctx_ = nullptr;
    }

    ~LibusbCh375Driver() override {
        hook_.Set(nullptr, nullptr);
        std::thread worker;
        {
            std::lock_guard lock(notifyMutex_);
            stopping_.store(true);
            worker = std::move(worker_);
        }
        wake_.notify_all();
        if (ctx_) {
            for (libusb_hotplug_callback_handle h : hotplug_)
                libusb_hotplug_deregister_callback(ctx_, h);
            libusb_interrupt_event_handler(ctx_);
        }
        if (worker.joinable()) worker.join();
        for (Device& d : devices_) {
            std::lock_guard lock(d.mutex);
            d.Close();
        }
        if (ctx_) libusb_exit(ctx_);
    }

    Ch375Handle OpenDevice(unsigned index) override {
        if (!ctx_ || index >= kCh375MaxDevices) return kCh375InvalidHandle;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        Close(index, d);
        d.accessDenied.clear();
        d.inUse.clear();
        const std::optional<UsbDeviceEntry> found = HoldSlot(index);
        if (!found) return kCh375InvalidHandle;
        const UsbDeviceEntry& entry = *found;
        const std::string node = entry.NodePath();
        const int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) d.accessDenied = node;
            qCWarning(lcUsb, "logger %04x:%04x at %s cannot be opened: %s", entry.vendor,
                      entry.product, node.c_str(), std::strerror(errno));
            ReleaseSlot(index);
            return kCh375InvalidHandle;
        }
        libusb_device_handle* handle = nullptr;
        if (const int rc = libusb_wrap_sys_device(ctx_, intptr_t(fd), &handle);
            rc != LIBUSB_SUCCESS) {
            qCDebug(lcUsb, "%s: not taken by libusb: %s", node.c_str(), libusb_error_name(rc));
            close(fd);
            ReleaseSlot(index);
            return kCh375InvalidHandle;
        }
        // Some kernels bind a generic driver to the chip; take the interface over while open.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        if (const int claimed = libusb_claim_interface(handle, kInterface);
            claimed != LIBUSB_SUCCESS) {
            qCDebug(lcUsb, "%s: interface not claimed: %s", node.c_str(),
                    libusb_error_name(claimed));
            if (claimed == LIBUSB_ERROR_BUSY) d.inUse = node;
            libusb_close(handle);
            close(fd);
            ReleaseSlot(index);
            return kCh375InvalidHandle;
        }
        d.handle = handle;
        d.fd = fd;
        const int packet = libusb_get_max_packet_size(libusb_get_device(handle), kEndpointIn);
        d.packetSize = packet > 0 ? std::uint32_t(packet) : kDefaultPacketSize;
        d.key = {entry.bus, entry.address};
        d.usbId = std::uint32_t(entry.vendor) << 16 | entry.product;
        d.writeTimeoutMs = d.readTimeoutMs = kMaxTransferMs;
        // A reply the last user of the device left unread must not answer our first command.
        d.drainNeeded = true;
        return Ch375Handle(index) + 1;
    }

    void CloseDevice(unsigned index) override {
        if (index >= kCh375MaxDevices) return;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        Close(index, d);
    }

    // A real reset would re-enumerate the device, and clearing the halts resets the data
    // toggles on every open; the halts are cleared only after a stall. This only says whether
    // the device is open.
    unsigned long ResetDevice(unsigned index) override {
        if (index >= kCh375MaxDevices) return 0;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        return d.handle ? 1 : 0;
    }

    unsigned long GetDrvVersion() override {
        if (!ctx_) return 0;
        const libusb_version* v = libusb_get_version();
        return (unsigned long)v->major << 16 | (unsigned long)v->minor << 8 | v->micro;
    }

    unsigned long GetUsbID(unsigned index) override {
        if (index >= kCh375MaxDevices) return 0;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        return d.handle ? d.usbId : 0;
    }

    bool SetTimeoutEx(unsigned index, unsigned long writeTimeout, unsigned long readTimeout,
                      unsigned long, unsigned long) override {
        if (index >= kCh375MaxDevices) return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (!d.handle) return false;
        d.writeTimeoutMs = ClampTimeout(writeTimeout);
        d.readTimeoutMs = ClampTimeout(readTimeout);
        return true;
    }

    bool WriteData(unsigned index, const void* data, std::uint32_t* length) override {
        if (!length) return false;
        const std::uint32_t size = *length;
        *length = 0;
        if (index >= kCh375MaxDevices || (size > 0 && !data) || size > INT_MAX) return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (!d.handle) return false;
        // Whatever waits on the IN endpoint belongs to an earlier command (a late reply, the body
        // of a reply read only in part) and must not answer this one.
        Drain(index, d);
        if (!d.handle) return false;
        int sent = 0;
        int rc = LIBUSB_SUCCESS;
        const auto deadline = Clock::now() + std::chrono::milliseconds(d.writeTimeoutMs);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const unsigned left = LeftUntil(deadline);
            if (left == 0) {
                rc = LIBUSB_ERROR_TIMEOUT;
                break;
            }
            // libusb never writes through an OUT buffer; its signature is just not const.
            rc = libusb_bulk_transfer(d.handle, kEndpointOut,
                                      static_cast<unsigned char*>(const_cast<void*>(data)),
                                      int(size), &sent, left);
            if (rc != LIBUSB_ERROR_PIPE || !ClearStall(index, d, kEndpointOut)) break;
        }
        *length = std::uint32_t(std::max(sent, 0));
        if (rc == LIBUSB_ERROR_NO_DEVICE) Gone(index, d);
        if (rc != LIBUSB_SUCCESS)
            qCDebug(lcUsb, "device %u: bulk write of %u bytes: %s (%d sent)", index, size,
                    libusb_error_name(rc), sent);
        return rc == LIBUSB_SUCCESS;
    }

    bool ReadData(unsigned index, void* buffer, std::uint32_t* length) override {
        if (!length) return false;
        const std::uint32_t wanted = *length;
        *length = 0;
        if (index >= kCh375MaxDevices || (wanted > 0 && !buffer) || wanted > INT_MAX / 2)
            return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (!d.handle) return false;

        // The device sends its whole reply whatever was asked; a buffer of whole packets takes
        // it without an overflow. Echo and body may come as packets of their own, so reading
        // goes on until all that was wanted arrived or the one time-out is spent.
        std::vector<unsigned char> reply;
        const auto deadline = Clock::now() + std::chrono::milliseconds(d.readTimeoutMs);
        bool stallCleared = false;
        int rc = LIBUSB_SUCCESS;
        while (reply.size() < wanted) {
            const unsigned left = LeftUntil(deadline);
            if (left == 0) {
                rc = LIBUSB_ERROR_TIMEOUT;
                break;
            }
            const std::size_t start = reply.size();
            reply.resize(start + WholePackets(wanted - std::uint32_t(start), d.packetSize));
            int received = 0;
            rc = libusb_bulk_transfer(d.handle, kEndpointIn, reply.data() + start,
                                      int(reply.size() - start), &received, left);
            reply.resize(start + std::size_t(std::max(received, 0)));
            if (rc == LIBUSB_ERROR_PIPE && !stallCleared) {
                stallCleared = true;
                if (ClearStall(index, d, kEndpointIn)) continue;
            }
            if (rc != LIBUSB_SUCCESS) break;
        }
        const std::uint32_t delivered = std::uint32_t(reply.size());
        if (delivered > 0) std::memcpy(buffer, reply.data(), std::min(delivered, wanted));
        *length = delivered;
        if (rc == LIBUSB_ERROR_NO_DEVICE) {
            Gone(index, d);
            return false;
        }
        if (rc == LIBUSB_SUCCESS) return true;
        // Whatever did not arrive in time may still come and would answer the next command.
        d.drainNeeded = true;
        qCDebug(lcUsb, "device %u: bulk read of %u bytes: %s (%u received)", index, wanted,
                libusb_error_name(rc), delivered);
        // Part of a reply is still a reply: the caller sees it is short.
        return delivered > 0;
    }

    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine routine,
                         void* context) override {
        hook_.Set(routine, context);
        if (!routine) return true;
        if (!ctx_) return false;
        std::lock_guard lock(notifyMutex_);
        if (stopping_.load()) return false;
        if (worker_.joinable()) return true;
        {
            std::lock_guard known(pendingMutex_);
            known_ = PresentKeys();
        }
        // libusb claims hot-plug support wherever it was built with udev, also where no udev
        // daemon runs and no event ever comes; there the devices are rescanned instead.
        if (UdevAnnouncesDevices() && libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            libusb_hotplug_callback_handle h;
            if (libusb_hotplug_register_callback(
                    ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
                    LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                    &LibusbCh375Driver::OnHotplug, this, &h) == LIBUSB_SUCCESS) {
                hotplug_.push_back(h);
                worker_ = std::thread([this] { HandleEvents(); });
                return true;
            }
            qCWarning(lcUsb) << "USB hot-plug events unavailable: rescanning every second";
        } else {
            qCDebug(lcUsb) << "no udev events here: USB devices are rescanned every second";
        }
        worker_ = std::thread([this] { Rescan(); });
        return true;
    }

    std::string AccessDeniedNode(unsigned index) override {
        if (index >= kCh375MaxDevices) return {};
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        return d.accessDenied;
    }

    std::string InUseNode(unsigned index) override {
        if (index >= kCh375MaxDevices) return {};
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        return d.inUse;
    }

    std::vector<Ch375Place> Places() override {
        // Without libusb no index can be opened: none is offered.
        if (!ctx_) return {};
        std::lock_guard lock(slotsMutex_);
        RefreshLocked();
        std::vector<Ch375Place> places;
        for (const auto& [slot, place] : slots_.Present()) places.push_back({slot, "usb:" + place});
        return places;
    }

  private:
    struct Device {
        std::mutex mutex;
        libusb_device_handle* handle = nullptr;
        int fd = -1;  // the node libusb wrapped; it stays ours to close
        DeviceKey key{0, 0};
        std::uint32_t usbId = 0;
        unsigned writeTimeoutMs = kMaxTransferMs;
        unsigned readTimeoutMs = kMaxTransferMs;
        bool drainNeeded = false;
        std::string accessDenied;
        std::string inUse;
        std::uint32_t packetSize = kDefaultPacketSize;  // of the IN endpoint

        void Close() {
            if (handle) {
                libusb_release_interface(handle, kInterface);
                libusb_close(handle);
            }
            if (fd >= 0) close(fd);
            handle = nullptr;
            fd = -1;
        }
    };

    // Called with the device's mutex held. Closes the device; a slot held for it is let go.
    void Close(unsigned index, Device& d) {
        const bool wasOpen = d.handle != nullptr;
        d.Close();
        if (wasOpen) ReleaseSlot(index);
    }

    // Called with slotsMutex_ held. The loggers present in sysfs now, in port order, less those
    // known to have gone whose entry is still there (a removal is announced, and a device says
    // it has gone, before the kernel takes its entry away); the slots follow them.
    std::vector<UsbDeviceEntry> RefreshLocked() {
        std::vector<UsbDeviceEntry> present = ScanUsbDevices(kSysfs, ids_);
        std::set<DeviceKey> stillListed;
        std::erase_if(present, [&](const UsbDeviceEntry& e) {
            const DeviceKey key{e.bus, e.address};
            if (!departed_.count(key)) return false;
            stillListed.insert(key);
            return true;
        });
        departed_ = std::move(stillListed);
        std::vector<std::string> places;
        for (const UsbDeviceEntry& e : present) places.push_back(e.sysName);
        slots_.Update(places);
        return present;
    }

    std::vector<UsbDeviceEntry> Refresh() {
        std::lock_guard lock(slotsMutex_);
        return RefreshLocked();
    }

    // The logger whose place holds the slot, after a refresh; its slot is held for it as for an
    // open device until ReleaseSlot, so no other place can take it meanwhile.
    std::optional<UsbDeviceEntry> HoldSlot(unsigned index) {
        std::lock_guard lock(slotsMutex_);
        const std::vector<UsbDeviceEntry> present = RefreshLocked();
        const std::string place = slots_.PlaceAt(index);
        if (place.empty()) return std::nullopt;
        const auto it = std::find_if(present.begin(), present.end(),
                                     [&](const UsbDeviceEntry& e) { return e.sysName == place; });
        if (it == present.end()) return std::nullopt;
        slots_.SetOpen(index, true);
        return *it;
    }

    void ReleaseSlot(unsigned index) {
        std::lock_guard lock(slotsMutex_);
        slots_.SetOpen(index, false);
    }

    // This device has gone, whatever sysfs still says.
    void Departed(const DeviceKey& key) {
        std::lock_guard lock(slotsMutex_);
        departed_.insert(key);
    }

    // Called with the device's mutex held. Throws away whatever waits on the IN endpoint.
    // After a failed read the reply may still be on its way: waited for longer then.
    void Drain(unsigned index, Device& d) {
        const unsigned wait = d.drainNeeded ? kDrainMs : kQuickDrainMs;
        d.drainNeeded = false;
        std::vector<unsigned char> sink(WholePackets(512, d.packetSize));
        for (int round = 0; round < kDrainRounds; ++round) {
            int received = 0;
            const int rc = libusb_bulk_transfer(d.handle, kEndpointIn, sink.data(),
                                                int(sink.size()), &received, wait);
            if (received > 0)
                qCDebug(lcUsb, "device %u: %d bytes of a late reply thrown away", index, received);
            if (rc == LIBUSB_ERROR_NO_DEVICE) {
                Gone(index, d);
                return;
            }
            if (rc == LIBUSB_ERROR_PIPE) ClearStall(index, d, kEndpointIn);
            if (rc != LIBUSB_SUCCESS && received == 0) return;
        }
    }

    // Called with the device's mutex held.
    bool ClearStall(unsigned index, Device& d, unsigned char endpoint) {
        const int rc = libusb_clear_halt(d.handle, endpoint);
        qCDebug(lcUsb, "device %u: endpoint %02x stalled; clearing it: %s", index, endpoint,
                libusb_error_name(rc));
        if (rc == LIBUSB_ERROR_NO_DEVICE) Gone(index, d);
        return rc == LIBUSB_SUCCESS;
    }

    // Called with the device's mutex held: the device went while in use. The handle goes at
    // once, and the removal is announced as the hot-plug watcher would (once).
    void Gone(unsigned index, Device& d) {
        qCDebug(lcUsb, "device %u is gone", index);
        const DeviceKey key = d.key;
        Departed(key);
        Close(index, d);
        {
            std::lock_guard lock(pendingMutex_);
            if (known_.erase(key) == 0) return;
            pending_.push_back(kCh375DeviceRemoved);
        }
        // Taken and let go so that the rescan cannot miss the wake between its check and its wait.
        { std::lock_guard sync(notifyMutex_); }
        wake_.notify_all();
    }

    bool Matches(libusb_device* dev) const {
        libusb_device_descriptor desc{};
        return libusb_get_device_descriptor(dev, &desc) == LIBUSB_SUCCESS &&
               ContainsUsbId(ids_, desc.idVendor, desc.idProduct);
    }

    // Brings the slots up to date on the way.
    std::set<DeviceKey> PresentKeys() {
        std::set<DeviceKey> keys;
        for (const UsbDeviceEntry& e : Refresh()) keys.emplace(e.bus, e.address);
        return keys;
    }

    // libusb runs this on whichever thread handles events, which includes the caller's thread
    // inside a bulk transfer; so it only queues the event for the worker to deliver.
    static int OnHotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event,
                         void* self) {
        auto* driver = static_cast<LibusbCh375Driver*>(self);
        if (!driver->Matches(dev)) return 0;
        const DeviceKey key{libusb_get_bus_number(dev), libusb_get_device_address(dev)};
        {
            // Not named "slots": Qt defines that word away, which would leave a temporary that
            // unlocks at once.
            std::lock_guard slotsLock(driver->slotsMutex_);
            if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED)
                driver->departed_.erase(key);
            else
                driver->departed_.insert(key);
        }
        std::lock_guard lock(driver->pendingMutex_);
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
            if (driver->known_.insert(key).second) driver->pending_.push_back(kCh375DeviceArrived);
        } else if (driver->known_.erase(key) > 0) {
            driver->pending_.push_back(kCh375DeviceRemoved);
        }
        return 0;  // stay registered
    }

    void HandleEvents() {
        while (!stopping_.load()) {
            timeval tv{0, 200000};
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
            DeliverPending();
        }
    }

    void Rescan() {
        auto next = Clock::now() + kRescanPeriod;
        std::unique_lock lock(notifyMutex_);
        while (!stopping_.load()) {
            wake_.wait_until(lock, next, [this] { return stopping_.load() || HasPending(); });
            if (stopping_.load()) return;
            lock.unlock();
            if (Clock::now() >= next) {
                next = Clock::now() + kRescanPeriod;
                const std::set<DeviceKey> now = PresentKeys();
                std::lock_guard known(pendingMutex_);
                for (const DeviceKey& key : known_)
                    if (!now.count(key)) pending_.push_back(kCh375DeviceRemoved);
                for (const DeviceKey& key : now)
                    if (!known_.count(key)) pending_.push_back(kCh375DeviceArrived);
                known_ = now;
            }
            DeliverPending();
            lock.lock();
        }
    }

    bool HasPending() {
        std::lock_guard lock(pendingMutex_);
        return !pending_.empty();
    }

    // Closes every open device that is not among those present.
    void CloseGone(const std::set<DeviceKey>& present) {
        for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
            Device& d = devices_[index];
            std::lock_guard lock(d.mutex);
            if (d.handle && !present.count(d.key)) {
                qCDebug(lcUsb, "device %u went: closed", index);
                Close(index, d);
            }
        }
    }

    // Called with no lock held: the routine may call back into the driver. The slots are
    // brought up to date first, so a routine asking for the places finds the change it is told.
    void DeliverPending() {
        std::vector<unsigned long> codes;
        {
            std::lock_guard lock(pendingMutex_);
            codes.swap(pending_);
        }
        if (codes.empty()) return;
        const std::set<DeviceKey> present = PresentKeys();  // brings the slots up to date
        // A device that went is closed now, not left open until someone next uses it.
        if (std::count(codes.begin(), codes.end(), kCh375DeviceRemoved) > 0) CloseGone(present);
        for (unsigned long code : codes) hook_.Call(code);
    }

    libusb_context* ctx_ = nullptr;
    const std::vector<UsbId> ids_;
    std::array<Device, kCh375MaxDevices> devices_;
    NotifyHook<unsigned long> hook_;

    std::mutex notifyMutex_;  // guards worker_, hotplug_ and the rescan's wait
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
    std::vector<libusb_hotplug_callback_handle> hotplug_;

    std::mutex pendingMutex_;             // guards known_ and pending_
    std::set<DeviceKey> known_;           // the devices announced as present
    std::vector<unsigned long> pending_;  // events waiting for the worker

    // Guards slots_ and departed_. Taken after a device's mutex, never before one, and never
    // held while libusb runs (whose event handling calls OnHotplug).
    std::mutex slotsMutex_;
    UsbSlots slots_;
    std::set<DeviceKey> departed_;  // gone, though sysfs may still list them
};

}  // namespace

std::unique_ptr<Ch375Driver> MakeLibusbCh375Driver() {
    return std::make_unique<LibusbCh375Driver>();
}
