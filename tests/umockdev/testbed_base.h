#pragma once
// The emulated kernel the umockdev tests run against: one UMockdevTestbed per process (its
// sysfs tree, /dev and uevents), reached through the GObject C API, and a thread of the
// fixture's own that iterates a GLib main context for work that must not run on the test's
// thread or on umockdev's (announcing a removal that an emulated device decided on, timers).
//
// The test program must run with libumockdev-preload in front (umockdev-wrapper; see
// tests/umockdev/run-in-testbed.sh): only then do the program's open(), ioctl() and the /sys
// and /dev paths of libusb and libudev reach the testbed. UnavailableReason() says why a test
// has to be skipped instead.
//
// umockdev calls the ioctl handlers of emulated devices on a worker thread of its own, with a
// private GMainContext ("umockdev-testbed-worker"); handlers must not block it.

#include <glib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace umock {

// Empty when the emulated kernel works in this process; else why not (a ThreadSanitizer build,
// the preload library not loaded).
std::string UnavailableReason();

// A thread that iterates a GLib main context of its own until it is destroyed.
class GLibThread {
  public:
    GLibThread();
    ~GLibThread();
    GLibThread(const GLibThread&) = delete;
    GLibThread& operator=(const GLibThread&) = delete;

    GMainContext* Context() const { return m_context; }
    // Runs work on the thread, after what was queued before; delayMs later when not 0.
    void Invoke(std::function<void()> work, unsigned delayMs = 0);
    // Waits until everything queued so far (delays included) has run.
    void Flush();

  private:
    struct Job;
    static gboolean RunJob(gpointer job);
    static void FreeJob(gpointer job);

    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_queued = 0;
};

// Key and value of a sysfs attribute or udev property.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The process's testbed: created on first use (which sets $UMOCKDEV_DIR, so it has to come
// before anything that looks at /sys or /dev, libusb_init included), removed at exit. Every
// call may come from any thread.
class Testbed {
  public:
    static Testbed& Shared();
    // Removes the testbed (its folder and $UMOCKDEV_DIR). Runs by itself at exit, after the
    // objects with static storage made after the testbed are gone.
    static void Destroy();

    UMockdevTestbed* Raw() const { return m_testbed; }
    std::string Root() const { return m_root; }
    // Where a path of the emulated system (/dev/..., /sys/...) lies on the real file system.
    std::string RealPath(const std::string& emulatedPath) const { return m_root + emulatedPath; }

    // Adds a device under /sys/devices (or under parent, a /sys path) and returns its sysfs
    // path. umockdev announces it with an "add" uevent.
    std::string AddDevice(const std::string& subsystem, const std::string& name,
                          const std::string& parent, const Pairs& attributes,
                          const Pairs& properties);
    // Adds devices described as umockdev-record writes them (P:, N:, E:, A:, H: lines); the
    // node and the sysfs entry are in place before umockdev sends the "add" uevent.
    bool AddFromString(const std::string& record);
    void SetBinaryAttribute(const std::string& sysPath, const std::string& name,
                            const std::vector<std::uint8_t>& value);
    void Uevent(const std::string& sysPath, const char* action);
    // Takes the device (and its children) out of sysfs; no uevent.
    void RemoveDevice(const std::string& sysPath);
    bool Exists(const std::string& emulatedPath) const;

    // A file at an emulated path (/dev/...), created with its folders.
    bool WriteFile(const std::string& emulatedPath, const std::vector<std::uint8_t>& bytes,
                   unsigned mode = 0644);
    void RemoveFile(const std::string& emulatedPath);

    // Emulates ioctl(), read() and write() on a device node through handler; true when
    // attached.
    bool AttachIoctl(const std::string& devNode, UMockdevIoctlBase* handler);
    void DetachIoctl(const std::string& devNode);

    // The fixture's GLib thread.
    GLibThread& Loop() { return m_loop; }

  private:
    Testbed();
    ~Testbed();

    mutable std::mutex m_mutex;  // umockdev's testbed object is not thread-safe
    UMockdevTestbed* m_testbed = nullptr;
    std::string m_root;
    GLibThread m_loop;
};

}  // namespace umock
