/*
 * Replaces the two libudev monitor calls inside the test program; each looks up the real libudev
 * function and consults atomic flags that the bridge_faults functions set from the test's thread
 * while the monitor thread calls in. Unarmed, both pass every call straight on.
 */
#include "bridge_faults.h"

#include <dlfcn.h>
#include <libudev.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_loseNext{false};
std::atomic<bool> g_broken{false};
std::atomic<bool> g_closed{false};
std::atomic<int> g_received{0};
std::atomic<int> g_brokenReceives{0};

// A descriptor number no process has open.
constexpr int kClosedDescriptor = 1 << 30;

template <typename Function>
Function Next(const char* name) {
    // RTLD_NEXT finds the next definition after this object in lookup order, here libudev's own.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace bridge_faults {

void LoseNextEvent() {
    g_loseNext = true;
}
void BreakReceiving(bool broken) {
    g_broken = broken;
}
void CloseMonitorSocket(bool closed) {
    g_closed = closed;
}
int EventsReceived() {
    return g_received.load();
}
int BrokenReceives() {
    return g_brokenReceives.load();
}

}  // namespace bridge_faults

extern "C" udev_device* udev_monitor_receive_device(udev_monitor* monitor) {
    using Receive = udev_device* (*)(udev_monitor*);
    // Resolved once, on the first call; static local initialisation is thread-safe.
    static const Receive real = Next<Receive>("udev_monitor_receive_device");
    // Fails before calling the real receive, so nothing is taken from the socket.
    if (g_broken) {
        ++g_brokenReceives;
        errno = EIO;
        return nullptr;
    }
    udev_device* device = real(monitor);
    // exchange clears the flag in the same step, so only one delivered device is dropped even when
    // calls race.
    if (device && g_loseNext.exchange(false)) {
        udev_device_unref(device);
        errno = ENOBUFS;
        return nullptr;
    }
    if (device) ++g_received;
    return device;
}

extern "C" int udev_monitor_get_fd(udev_monitor* monitor) {
    using GetFd = int (*)(udev_monitor*);
    static const GetFd real = Next<GetFd>("udev_monitor_get_fd");
    return g_closed ? kClosedDescriptor : real(monitor);
}
