// Real USB loggers through libusb-1.0: the bulk chip's data pipe is endpoint 0x02 out and 0x82
// in on interface 0. Device index = position among the matching devices in enumeration order.

#include <libusb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ch375/ch375.h"
#include "platform/log.h"
#include "platform/notify_hook.h"
#include "platform/usb_ids.h"

namespace {

constexpr unsigned char kEndpointOut = 0x02;
constexpr unsigned char kEndpointIn = 0x82;
constexpr int kInterface = 0;
constexpr unsigned kDefaultTimeoutMs = 1000;

// libusb takes 0 as "wait forever"; no call of ours may hang.
unsigned ClampTimeout(unsigned long ms) {
    return ms == 0 ? kDefaultTimeoutMs : unsigned(std::min<unsigned long>(ms, 60000));
}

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
        d.Close();
        libusb_device* dev = FindDevice(index);
        if (!dev) return kCh375InvalidHandle;
        libusb_device_descriptor desc{};
        libusb_get_device_descriptor(dev, &desc);
        libusb_device_handle* handle = nullptr;
        const int rc = libusb_open(dev, &handle);
        libusb_unref_device(dev);
        if (rc != LIBUSB_SUCCESS) {
            // LIBUSB_ERROR_ACCESS here: the device node is not the user's (no udev rule).
            qCDebug(lcUsb, "device %u (%04x:%04x) cannot be opened: %s", index, desc.idVendor,
                    desc.idProduct, libusb_error_name(rc));
            return kCh375InvalidHandle;
        }
        // Some kernels bind a generic driver to the chip; take the interface over while open.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        if (const int claimed = libusb_claim_interface(handle, kInterface);
            claimed != LIBUSB_SUCCESS) {
            qCDebug(lcUsb, "device %u: interface not claimed: %s", index,
                    libusb_error_name(claimed));
            libusb_close(handle);
            return kCh375InvalidHandle;
        }
        d.handle = handle;
        d.usbId = std::uint32_t(desc.idVendor) << 16 | desc.idProduct;
        d.writeTimeoutMs = d.readTimeoutMs = kDefaultTimeoutMs;
        return Ch375Handle(index) + 1;
    }

    void CloseDevice(unsigned index) override {
        if (index >= kCh375MaxDevices) return;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        d.Close();
    }

    unsigned long ResetDevice(unsigned index) override {
        if (index >= kCh375MaxDevices) return 0;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (!d.handle) return 0;
        // Clearing the halts resets both pipes' data toggles, the closest to a chip reset that
        // keeps the handle valid (a port reset would re-enumerate the device).
        const bool ok = libusb_clear_halt(d.handle, kEndpointOut) == LIBUSB_SUCCESS &&
                        libusb_clear_halt(d.handle, kEndpointIn) == LIBUSB_SUCCESS;
        return ok ? 1 : 0;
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
        int sent = 0;
        // libusb never writes through an OUT buffer; its signature is just not const.
        const int rc = libusb_bulk_transfer(d.handle, kEndpointOut,
                                            static_cast<unsigned char*>(const_cast<void*>(data)),
                                            int(size), &sent, d.writeTimeoutMs);
        *length = std::uint32_t(std::max(sent, 0));
        if (rc != LIBUSB_SUCCESS)
            qCDebug(lcUsb, "device %u: bulk write of %u bytes: %s (%d sent)", index, size,
                    libusb_error_name(rc), sent);
        return rc == LIBUSB_SUCCESS;
    }

    bool ReadData(unsigned index, void* buffer, std::uint32_t* length) override {
        if (!length) return false;
        const std::uint32_t wanted = *length;
        *length = 0;
        if (index >= kCh375MaxDevices || (wanted > 0 && !buffer) || wanted > INT_MAX) return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (!d.handle) return false;
        int received = 0;
        // A device sending more than wanted ends in LIBUSB_ERROR_OVERFLOW, a failure here.
        const int rc =
            libusb_bulk_transfer(d.handle, kEndpointIn, static_cast<unsigned char*>(buffer),
                                 int(wanted), &received, d.readTimeoutMs);
        *length = std::uint32_t(std::max(received, 0));
        if (rc != LIBUSB_SUCCESS)
            qCDebug(lcUsb, "device %u: bulk read of %u bytes: %s (%d received)", index, wanted,
                    libusb_error_name(rc), received);
        return rc == LIBUSB_SUCCESS;
    }

    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine routine,
                         void* context) override {
        hook_.Set(routine, context);
        if (!routine) return true;
        if (!ctx_) return false;
        std::lock_guard lock(notifyMutex_);
        if (stopping_.load()) return false;
        if (worker_.joinable()) return true;
        if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
            libusb_hotplug_callback_handle h;
            if (libusb_hotplug_register_callback(
                    ctx_, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, 0,
                    LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                    &LibusbCh375Driver::OnHotplug, this, &h) != LIBUSB_SUCCESS)
                return false;
            hotplug_.push_back(h);
            worker_ = std::thread([this] { HandleEvents(); });
        } else {
            worker_ = std::thread([this, present = MatchingDevices()] { Rescan(present); });
        }
        return true;
    }

  private:
    struct Device {
        std::mutex mutex;
        libusb_device_handle* handle = nullptr;
        std::uint32_t usbId = 0;
        unsigned writeTimeoutMs = kDefaultTimeoutMs;
        unsigned readTimeoutMs = kDefaultTimeoutMs;

        void Close() {
            if (!handle) return;
            libusb_release_interface(handle, kInterface);
            libusb_close(handle);
            handle = nullptr;
        }
    };

    bool Matches(libusb_device* dev) const {
        libusb_device_descriptor desc{};
        return libusb_get_device_descriptor(dev, &desc) == LIBUSB_SUCCESS &&
               ContainsUsbId(ids_, desc.idVendor, desc.idProduct);
    }

    // The index-th matching device, referenced, or null.
    libusb_device* FindDevice(unsigned index) const {
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        libusb_device* found = nullptr;
        unsigned seen = 0;
        for (ssize_t i = 0; i < n && !found; ++i)
            if (Matches(list[i]) && seen++ == index) found = libusb_ref_device(list[i]);
        if (list) libusb_free_device_list(list, 1);
        return found;
    }

    // Bus and address name a device until it goes; a re-plugged one gets a new address.
    using Presence = std::set<std::pair<int, int>>;
    Presence MatchingDevices() const {
        Presence present;
        libusb_device** list = nullptr;
        const ssize_t n = libusb_get_device_list(ctx_, &list);
        for (ssize_t i = 0; i < n; ++i)
            if (Matches(list[i]))
                present.emplace(libusb_get_bus_number(list[i]), libusb_get_device_address(list[i]));
        if (list) libusb_free_device_list(list, 1);
        return present;
    }

    // libusb runs this on whichever thread handles events, which includes the caller's thread
    // inside a bulk transfer; so it only queues the event for the worker to deliver.
    static int OnHotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event,
                         void* self) {
        auto* driver = static_cast<LibusbCh375Driver*>(self);
        if (driver->Matches(dev)) {
            std::lock_guard lock(driver->pendingMutex_);
            driver->pending_.push_back(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED
                                           ? kCh375DeviceArrived
                                           : kCh375DeviceRemoved);
        }
        return 0;  // stay registered
    }

    void HandleEvents() {
        while (!stopping_.load()) {
            timeval tv{0, 500000};
            libusb_handle_events_timeout_completed(ctx_, &tv, nullptr);
            std::vector<unsigned long> codes;
            {
                std::lock_guard lock(pendingMutex_);
                codes.swap(pending_);
            }
            for (unsigned long code : codes) Deliver(code);
        }
    }

    void Rescan(Presence present) {
        std::unique_lock lock(notifyMutex_);
        for (;;) {
            wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_.load(); });
            if (stopping_.load()) return;
            lock.unlock();
            const Presence now = MatchingDevices();
            for (const auto& dev : now)
                if (!present.count(dev)) Deliver(kCh375DeviceArrived);
            for (const auto& dev : present)
                if (!now.count(dev)) Deliver(kCh375DeviceRemoved);
            present = now;
            lock.lock();
        }
    }

    // Called with no lock held: the routine may call back into the driver.
    void Deliver(unsigned long code) { hook_.Call(code); }

    libusb_context* ctx_ = nullptr;
    const std::vector<UsbId> ids_;
    std::array<Device, kCh375MaxDevices> devices_;
    NotifyHook<unsigned long> hook_;

    std::mutex notifyMutex_;  // guards worker_, hotplug_ and the rescan's wait
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
    std::vector<libusb_hotplug_callback_handle> hotplug_;

    std::mutex pendingMutex_;
    std::vector<unsigned long> pending_;
};

}  // namespace

std::unique_ptr<Ch375Driver> MakeLibusbCh375Driver() {
    return std::make_unique<LibusbCh375Driver>();
}
