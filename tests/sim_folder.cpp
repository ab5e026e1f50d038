/*
 * Gives each test program one temporary simulator folder and serves simulated loggers inside it. A
 * global gtest environment creates the folder and exports it as MOLVANE_SIM_DIR before the first
 * test, then deletes it after the last. Serve starts a USB or serial server at an index or port of
 * that folder. Unplug destroys a server and blocks until the chip layer's removal callback has
 * fired, then clears the callback.
 */
#include "sim_folder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"

namespace {

// Registered through the g_simFolder initializer, so SetUp runs before any test and TearDown after
// all of them.
class SimFolder : public ::testing::Environment {
  public:
    void SetUp() override {
        s_dir = std::make_unique<QTemporaryDir>();
        // The value is overwritten, so an outer MOLVANE_SIM_DIR never wins over this program's own
        // folder.
        setenv("MOLVANE_SIM_DIR", s_dir->path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override { s_dir.reset(); }
    // Only valid between SetUp and TearDown; outside them s_dir is null.
    static QString Path() { return s_dir->path(); }

  private:
    static inline std::unique_ptr<QTemporaryDir> s_dir;
};
::testing::Environment* const g_simFolder = ::testing::AddGlobalTestEnvironment(new SimFolder);

}  // namespace

QString SimFolderPath() {
    return SimFolder::Path();
}

std::unique_ptr<SimServer> Serve(bool usb, unsigned at, std::shared_ptr<SimLogger> logger,
                                 const SimFaults& faults) {
    if (usb) {
        auto server = std::make_unique<SimUsbServer>(std::move(logger), faults);
        if (!server->Start(SimFolder::Path(), at)) return nullptr;
        return server;
    }
    auto server = std::make_unique<SimSerialServer>(std::move(logger), faults);
    // The serial server takes the port as a signed int, the USB server the unsigned index.
    if (!server->Start(SimFolder::Path(), int(at))) return nullptr;
    return server;
}

void Unplug(std::unique_ptr<SimServer>& server, bool usb) {
    // Shared between the chip layer's callback and this waiting thread; the mutex guards removed.
    struct Removal {
        std::mutex mutex;
        std::condition_variable seen;
        bool removed = false;
        void Tell() {
            std::lock_guard lock(mutex);
            removed = true;
            seen.notify_all();
        }
    } removal;
    // The callback is installed before the server goes away, so the removal news cannot slip by
    // unseen.
    if (usb)
        CH375SetDeviceNotify(
            0, nullptr,
            [](void* r, unsigned long code) {
                // Only the removal code counts; any other notification is ignored.
                if (code == kCh375DeviceRemoved) static_cast<Removal*>(r)->Tell();
            },
            &removal);
    else
        CH341PtSetDevNotify(
            nullptr,
            [](void* r, long value) {
                // A negative value is what marks the removal here.
                if (value < 0) static_cast<Removal*>(r)->Tell();
            },
            &removal);
    // Destroying the server is the unplugging.
    server.reset();
    {
        std::unique_lock lock(removal.mutex);
        // The predicate also catches a removal told before the wait began; after 10 seconds the
        // test fails but carries on.
        EXPECT_TRUE(
            removal.seen.wait_for(lock, std::chrono::seconds(10), [&] { return removal.removed; }));
    }
    // removal lives on this stack frame, so the callbacks must be cleared before returning or they
    // would point at a dead object.
    if (usb)
        CH375SetDeviceNotify(0, nullptr, nullptr, nullptr);
    else
        CH341PtSetDevNotify(nullptr, nullptr, nullptr);
}
