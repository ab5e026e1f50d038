/*
 * Tests the driver layer for the logger chip. It covers the simulated driver that reaches loggers
 * over Unix sockets in a folder, the slot table that keeps indices of real devices stable, the
 * sysfs scan, the notification hook, and the driver made by MakeLibusbCh375Driver when no chip is
 * attached. FakeDevice plays the device end of one socket on its own thread, logging each framed
 * request and answering from a script, so a test can check both what the driver sent and how it
 * treats each reply. Requests and replies share one frame: an op byte, a little-endian 32-bit
 * payload length, then the payload. Notifications gathers callback codes across threads for the
 * arrival and removal test.
 */
#include "platform/ch375/ch375.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ch375/usb_device_scan.h"
#include "platform/ch375/usb_slots.h"
#include "platform/notify_hook.h"
#include "platform/sim_dir.h"

// Found by gtest through the argument's namespace, the global one.
void PrintTo(const Ch375Place& p, std::ostream* os) {
    *os << p.index << "=" << p.place;
}

namespace {

using Places = std::vector<Ch375Place>;

// Byte i holds bits 8i to 8i+7, so Le32(5) gives the bytes 05 00 00 00 whatever the host's byte
// order.
QByteArray Le32(std::uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char(v >> (8 * i));
    return b;
}

// Builds one frame; Msg('w', Le32(5)) is 9 bytes: 'w', the length 4 as four bytes, then the
// payload 05 00 00 00.
QByteArray Msg(char op, const QByteArray& payload) {
    return QByteArray(1, op) + Le32(std::uint32_t(payload.size())) + payload;
}

// A simulated logger on DIR/usb/<index> that accepts one connection, records every request
// (as the whole message) and answers each with the next scripted bytes; an empty answer, or
// running out of answers, means staying silent.
class FakeDevice {
  public:
    // Binding and listening happen before the thread starts, so the socket file exists once the
    // constructor returns and a driver opened afterwards finds it.
    FakeDevice(const QString& dir, unsigned index, std::vector<QByteArray> answers)
        : path_(SimUsbSocketPath(dir, index).toLocal8Bit()), answers_(std::move(answers)) {
        QDir().mkpath(dir + "/usb");
        listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zero-initialised and at most size-1 bytes are copied, so sun_path stays
        // terminated even when the path is cut.
        std::strncpy(addr.sun_path, path_.constData(), sizeof addr.sun_path - 1);
        // A failure marks the test failed but construction goes on; the thread then only waits for
        // the stop signal.
        if (bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 1) != 0)
            ADD_FAILURE() << "cannot serve " << path_.constData();
        // Every member, the eventfd included, is initialised by now, so Serve sees a complete
        // object.
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeDevice() { Stop(); }

    // The simulator goes away: connection closed, socket file removed.
    void Stop() {
        // Stop may run twice (explicitly, then from the destructor); after the first join the
        // thread is no longer joinable and the second call returns here.
        if (!thread_.joinable()) return;
        const std::uint64_t one = 1;
        // Making the eventfd readable wakes the poll in Wait wherever Serve is blocked, in accept
        // or in a read. Joining before closing the descriptors keeps the thread from polling a
        // closed one, and the unlink comes last so the folder stops listing the socket.
        EXPECT_EQ(write(stop_, &one, sizeof one), ssize_t(sizeof one));
        thread_.join();
        close(listen_);
        close(stop_);
        unlink(path_.constData());
    }

    // Returns a copy taken under the lock, since Serve appends from its own thread.
    std::vector<QByteArray> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Waits for fd to become readable; false when told to stop.
    bool Wait(int fd) {
        // Blocks with no timeout; when the stop descriptor has fired the answer is false even if
        // fd is readable too, so stopping always wins.
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        return poll(fds, 2, -1) > 0 && !fds[1].revents;
    }

    // Loops because recv may deliver fewer bytes than asked; a stop, a closed peer (0) or an error
    // (negative) all end in false.
    bool Read(int fd, char* data, std::size_t size) {
        while (size > 0) {
            if (!Wait(fd)) return false;
            const ssize_t n = recv(fd, data, size, 0);
            if (n <= 0) return false;
            data += n;
            size -= std::size_t(n);
        }
        return true;
    }

    // Serves only the first connection. Each request is read as a 5-byte head, then as many body
    // bytes as the head's length field says; the whole frame is logged and the next scripted
    // answer is sent. A closed peer or a stop ends the loop and closes the connection.
    void Serve() {
        if (!Wait(listen_)) return;
        const int conn = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        for (;;) {
            QByteArray head(5, '\0');
            if (!Read(conn, head.data(), 5)) break;
            std::uint32_t size = 0;
            std::memcpy(&size, head.constData() + 1, 4);  // the test machines are little-endian
            // A zero length gives an empty body; Read with size 0 returns true at once.
            QByteArray body(int(size), '\0');
            if (!Read(conn, body.data(), size)) break;
            QByteArray answer;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head + body);
                // next_ moves on once per request received, so the k-th answer always goes to the
                // k-th request.
                if (next_ < answers_.size()) answer = answers_[next_++];
            }
            // An empty or missing answer sends nothing, which leaves the driver waiting until its
            // timeout; MSG_NOSIGNAL keeps a driver that has closed its end from raising SIGPIPE
            // here.
            if (!answer.isEmpty())
                send(conn, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL);
        }
        close(conn);
    }

    // Kept as local 8-bit bytes because both sockaddr_un and unlink need a C string.
    const QByteArray path_;
    const std::vector<QByteArray> answers_;
    int listen_ = -1;
    // Created with the object and closed in Stop; any write to it signals the serving thread to
    // end.
    const int stop_ = eventfd(0, EFD_CLOEXEC);
    std::mutex mutex_;
    // Guarded by mutex_, together with next_.
    std::vector<QByteArray> requests_;
    std::size_t next_ = 0;
    std::thread thread_;
};

// Each test gets its own driver rooted at its own temporary folder, so sockets of other tests are
// never seen.
std::unique_ptr<Ch375Driver> SimDriver(const QTemporaryDir& dir) {
    return MakeSimCh375Driver(dir.path().toLocal8Bit().constData());
}

// Only index 1 has a socket, so indices 0, 2 and kCh375MaxDevices all fail to open, and calls on
// an index never opened fail or return 0.
TEST(SimCh375, IndexWithoutSocketHasNoDevice) {
    QTemporaryDir dir;
    auto driver = SimDriver(dir);
    FakeDevice other(dir.path(), 1, {});
    for (unsigned index : {0u, 2u, kCh375MaxDevices})
        EXPECT_EQ(driver->OpenDevice(index), kCh375InvalidHandle) << index;
    std::uint32_t length = 3;
    EXPECT_FALSE(driver->WriteData(0, "abc", &length));
    EXPECT_EQ(driver->GetUsbID(0), 0u);
    EXPECT_EQ(driver->ResetDevice(0), 0u);
}

TEST(SimCh375, WriteAndReadThroughTheSocket) {
    struct ReadCase {
        const char* name;
        std::uint32_t wanted;
        QByteArray reply;
    };
    // The order matters: after "longer than wanted" delivers six bytes for three, the next case
    // only passes if the surplus was dropped and not handed to the following read.
    const ReadCase reads[] = {
        {"exact", 5, "hello"},
        {"longer than wanted", 3, "abcdef"},
        {"after the excess, aligned again", 4, "wxyz"},
        {"shorter than wanted", 8, "xy"},
        {"nothing", 4, ""},
    };
    // Answers follow the request order: one 'w' reply carrying the count accepted, then one 'r'
    // reply per read. Requests use the capital ops 'W' and 'R'.
    std::vector<QByteArray> answers = {Msg('w', Le32(5))};
    for (const ReadCase& c : reads) answers.push_back(Msg('r', c.reply));

    QTemporaryDir dir;
    FakeDevice device(dir.path(), 4, answers);
    auto driver = SimDriver(dir);
    // Once opened, reset, version and id report non-zero and the timeout setting succeeds; none of
    // these sends a message, as the request count below shows.
    ASSERT_NE(driver->OpenDevice(4), kCh375InvalidHandle);
    EXPECT_NE(driver->ResetDevice(4), 0u);
    EXPECT_NE(driver->GetDrvVersion(), 0u);
    EXPECT_NE(driver->GetUsbID(4), 0u);
    EXPECT_TRUE(driver->SetTimeoutEx(4, 1000, 1000, 1000, 1000));

    // The count reported is the one the device accepted, not the one offered.
    const QByteArray frame("\x55\x01\x02\x03\x04\x05\x06", 7);
    std::uint32_t length = 7;
    ASSERT_TRUE(driver->WriteData(4, frame.constData(), &length));
    EXPECT_EQ(length, 5u);

    for (const ReadCase& c : reads) {
        SCOPED_TRACE(c.name);
        char buffer[16];
        // Filling with '.' lets the test see any byte stored past the end.
        std::memset(buffer, '.', sizeof buffer);
        length = c.wanted;
        ASSERT_TRUE(driver->ReadData(4, buffer, &length));
        // The length reports the reply's size even when it exceeds what was wanted: wanted 3 with
        // "abcdef" gives 6, yet only "abc" is stored and buffer[3] stays '.'.
        EXPECT_EQ(length, std::uint32_t(c.reply.size()));
        const int stored = std::min(int(c.wanted), int(c.reply.size()));
        EXPECT_EQ(QByteArray(buffer, stored), c.reply.left(stored));
        EXPECT_EQ(buffer[stored], '.') << "stored beyond what was wanted or delivered";
    }

    const std::vector<QByteArray> requests = device.Requests();
    // One write plus five reads makes six requests.
    ASSERT_EQ(requests.size(), 1 + std::size(reads));
    EXPECT_EQ(requests[0], Msg('W', frame));
    for (std::size_t i = 0; i < std::size(reads); ++i)
        EXPECT_EQ(requests[1 + i], Msg('R', Le32(reads[i].wanted))) << reads[i].name;
}

// Each case uses a fresh device on index 0 with the same driver. The script's second answer would
// let a following write succeed, so the final failing write proves that the driver closed the
// device itself. The 200 ms timeouts keep the silent cases short.
TEST(SimCh375, BadOrMissingAnswerFailsTheCallAndClosesTheDevice) {
    const struct {
        const char* name;
        bool write;
        QByteArray answer;
    } cases[] = {
        {"write, no answer", true, {}},
        {"read, no answer", false, {}},
        {"read, reply cut short", false, QByteArray("r") + Le32(10) + "abc"},
        {"read, reply over the 1 MiB limit", false, Msg('r', QByteArray(2 << 20, 'x'))},
        {"read, wrong op", false, Msg('w', Le32(4))},
        {"write, count of wrong size", true, Msg('w', "\x01")},
    };
    QTemporaryDir dir;
    auto driver = SimDriver(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device from the previous iteration has been destroyed and its socket file removed,
        // so binding the same path succeeds again.
        FakeDevice device(dir.path(), 0, {c.answer, Msg('w', Le32(1))});
        ASSERT_NE(driver->OpenDevice(0), kCh375InvalidHandle);
        ASSERT_TRUE(driver->SetTimeoutEx(0, 200, 200, 200, 200));
        char buffer[8] = "command";
        std::uint32_t length = 4;
        EXPECT_FALSE(c.write ? driver->WriteData(0, buffer, &length)
                             : driver->ReadData(0, buffer, &length));
        // Closed: the next call must not reach the device, which would answer it.
        length = 1;
        EXPECT_FALSE(driver->WriteData(0, buffer, &length));
    }
}

// Stop closes the connection and removes the socket file; every call must then fail or return 0,
// and reopening finds no socket.
TEST(SimCh375, VanishedSimulatorFailsCallsWithoutKillingTheProcess) {
    QTemporaryDir dir;
    auto driver = SimDriver(dir);
    FakeDevice device(dir.path(), 7, {});
    ASSERT_NE(driver->OpenDevice(7), kCh375InvalidHandle);
    device.Stop();
    // Writing first: a send to the closed peer is what could raise SIGPIPE.
    std::uint32_t length = 3;
    EXPECT_FALSE(driver->WriteData(7, "abc", &length));
    char buffer[4];
    length = 4;
    EXPECT_FALSE(driver->ReadData(7, buffer, &length));
    EXPECT_EQ(driver->ResetDevice(7), 0u);
    EXPECT_EQ(driver->OpenDevice(7), kCh375InvalidHandle);
}

// Places lists only sockets whose name is an index, sorted by index, each named "usb:" followed by
// its index.
TEST(SimCh375, PlacesAreTheSocketsPresentByTheirName) {
    QTemporaryDir dir;
    auto driver = SimDriver(dir);
    EXPECT_EQ(driver->Places(), Places{});  // not even a usb folder yet

    // Created in the order 12, 0, 3, yet they come back in ascending order.
    FakeDevice twelve(dir.path(), 12, {});
    FakeDevice zero(dir.path(), 0, {});
    FakeDevice three(dir.path(), 3, {});
    // Entries that are no simulated logger: a file and a folder with an index's name, names that
    // are no index.
    for (const char* name : {"5", "notes", "16", "03"}) {
        QFile file(dir.path() + "/usb/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/usb/7"));
    EXPECT_EQ(driver->Places(), (Places{{0, "usb:0"}, {3, "usb:3"}, {12, "usb:12"}}));

    // One goes; the others keep their index, which is their place.
    three.Stop();
    EXPECT_EQ(driver->Places(), (Places{{0, "usb:0"}, {12, "usb:12"}}));
    // A remaining device still opens after another has gone.
    ASSERT_NE(driver->OpenDevice(12), kCh375InvalidHandle);
    driver->CloseDevice(12);
}

// The slots of real loggers: each keeps its slot while present, newcomers take the lowest free
// one in port order, a place that has gone frees its slot once its device is closed.
TEST(UsbSlots, APlaceKeepsItsSlotWhileOthersComeAndGo) {
    // The steps run in order on one table. Each checks Present (slot and place pairs by ascending
    // slot) and PlaceAt for every slot, empty where the slot is free. In the third step, newcomer
    // 1-1 takes slot 2 although its port is lowest, because slots 0 and 1 are held.
    enum Op { kUpdate, kOpen, kClose };
    using Held = std::vector<std::pair<unsigned, std::string>>;
    const struct Step {
        const char* what;
        Op op;
        std::vector<std::string> present;  // kUpdate: the places attached, in port order
        unsigned slot;                     // kOpen, kClose
        Held expected;
    } steps[] = {
        {"all there at first: port order", kUpdate, {"1-2", "1-4"}, 0, {{0, "1-2"}, {1, "1-4"}}},
        {"the same again", kUpdate, {"1-2", "1-4"}, 0, {{0, "1-2"}, {1, "1-4"}}},
        {"a newcomer on a lower port",
         kUpdate,
         {"1-1", "1-2", "1-4"},
         0,
         {{0, "1-2"}, {1, "1-4"}, {2, "1-1"}}},
        {"the first goes", kUpdate, {"1-1", "1-4"}, 0, {{1, "1-4"}, {2, "1-1"}}},
        {"two newcomers: the lowest free slots, in port order",
         kUpdate,
         {"1-1", "1-3", "1-4", "2-1"},
         0,
         {{0, "1-3"}, {1, "1-4"}, {2, "1-1"}, {3, "2-1"}}},
        {"slot 1 opened", kOpen, {}, 1, {{0, "1-3"}, {1, "1-4"}, {2, "1-1"}, {3, "2-1"}}},
        {"its place goes while open",
         kUpdate,
         {"1-1", "1-3", "2-1"},
         0,
         {{0, "1-3"}, {2, "1-1"}, {3, "2-1"}}},
        {"a newcomer passes the slot still open",
         kUpdate,
         {"1-1", "1-3", "1-5", "2-1"},
         0,
         {{0, "1-3"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"the place back while its slot is open takes it again",
         kUpdate,
         {"1-1", "1-3", "1-4", "1-5", "2-1"},
         0,
         {{0, "1-3"}, {1, "1-4"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"gone again",
         kUpdate,
         {"1-1", "1-3", "1-5", "2-1"},
         0,
         {{0, "1-3"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"closed: the slot is free",
         kClose,
         {},
         1,
         {{0, "1-3"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"a newcomer takes it",
         kUpdate,
         {"1-1", "1-3", "1-5", "1-6", "2-1"},
         0,
         {{0, "1-3"}, {1, "1-6"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"opening a free slot holds nothing",
         kOpen,
         {},
         9,
         {{0, "1-3"}, {1, "1-6"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"an open slot whose place stays is no different",
         kOpen,
         {},
         2,
         {{0, "1-3"}, {1, "1-6"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"closed while present",
         kClose,
         {},
         2,
         {{0, "1-3"}, {1, "1-6"}, {2, "1-1"}, {3, "2-1"}, {4, "1-5"}}},
        {"all gone", kUpdate, {}, 0, {}},
        {"a new start fills from slot 0", kUpdate, {"3-1"}, 0, {{0, "3-1"}}},
    };
    UsbSlots table;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.op == kUpdate) table.Update(step.present);
        // An open slot whose place has gone stays reserved: in the step after it goes, newcomer
        // 1-5 passes slot 1 and takes slot 4; it becomes free only when closed.
        if (step.op == kOpen || step.op == kClose) table.SetOpen(step.slot, step.op == kOpen);
        EXPECT_EQ(table.Present(), step.expected);
        for (unsigned i = 0; i < kCh375MaxDevices; ++i) {
            std::string expected;
            for (const auto& [slot, place] : step.expected)
                if (slot == i) expected = place;
            EXPECT_EQ(table.PlaceAt(i), expected) << i;
        }
    }
    // One past the last slot yields an empty place.
    EXPECT_EQ(table.PlaceAt(kCh375MaxDevices), "");
}

// Builds kCh375MaxDevices + 1 places, so the last one has no slot until one is freed.
TEST(UsbSlots, PlacesBeyondTheLastSlotWaitForOneToBeFreed) {
    std::vector<std::string> present;
    for (unsigned i = 1; i <= kCh375MaxDevices + 1; ++i)
        present.push_back("1-" + std::to_string(i));
    UsbSlots table;
    table.Update(present);
    ASSERT_EQ(table.Present().size(), kCh375MaxDevices);
    EXPECT_EQ(table.PlaceAt(kCh375MaxDevices - 1), present[kCh375MaxDevices - 1]);

    present.erase(present.begin() + 5);  // 1-6 goes: the one waiting takes its slot
    table.Update(present);
    // The erase leaves the waiting place last in the list, and it takes the freed slot 5.
    EXPECT_EQ(table.PlaceAt(5), present.back());
    EXPECT_EQ(table.PlaceAt(0), "1-1");
}

// Shared between the driver's notifying thread and the test; Add wakes WaitFor, which returns once
// count codes have arrived or after 20 seconds with whatever came, so a missing code shows in the
// comparison instead of hanging.
struct Notifications {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<unsigned long> codes;

    void Clear() {
        std::lock_guard lock(mutex);
        codes.clear();
    }
    void Add(unsigned long code) {
        std::lock_guard lock(mutex);
        codes.push_back(code);
        changed.notify_all();
    }
    std::vector<unsigned long> WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return codes.size() >= count; });
        return codes;
    }
};
// Global so that it can also be handed to the driver in the test without a chip.
Notifications g_notifications;

// Adapts the driver's C-style callback: the context pointer is the Notifications object.
void Notify(void* notifications, unsigned long code) {
    static_cast<Notifications*>(notifications)->Add(code);
}

// Registering twice must not double the reports: WaitFor(2) would show a second arrival ahead of
// the removal.
TEST(SimCh375, SocketArrivalAndRemovalAreNotified) {
    g_notifications.Clear();
    QTemporaryDir dir;  // without a usb folder: the watcher creates it
    auto driver = SimDriver(dir);
    ASSERT_TRUE(driver->SetDeviceNotify(0, nullptr, Notify, &g_notifications));
    ASSERT_TRUE(driver->SetDeviceNotify(0, nullptr, Notify,
                                        &g_notifications));  // the program registers repeatedly

    // Names that are no device index come first; reported, they would show up before the device.
    for (const char* name : {"notes", "16", "03"}) {
        QFile file(dir.path() + "/usb/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Index 15 is the first entry that names a device.
    FakeDevice device(dir.path(), 15, {});
    EXPECT_EQ(g_notifications.WaitFor(1), std::vector<unsigned long>{kCh375DeviceArrived});
    device.Stop();
    EXPECT_EQ(g_notifications.WaitFor(2),
              (std::vector<unsigned long>{kCh375DeviceArrived, kCh375DeviceRemoved}));
}

TEST(NotifyHook, ClearingWaitsForACallStillRunning) {
    // Whoever registered a routine may go as soon as clearing it returns: a call that began
    // before must have ended by then.
    struct Context {
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
    } context;
    NotifyHook<unsigned long> hook;
    hook.Set(
        [](void* c, unsigned long) {
            auto* ctx = static_cast<Context*>(c);
            ctx->entered = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ctx->finished = true;
        },
        &context);
    // The caller thread runs the routine, and the spin waits until it is inside, so the clearing
    // below happens while the routine sleeps.
    std::thread caller([&] { hook.Call(kCh375DeviceArrived); });
    while (!context.entered) std::this_thread::yield();
    // Must block until the running call ends, which is why finished is already true on the next
    // line.
    hook.Set(nullptr, nullptr);
    EXPECT_TRUE(context.finished);
    caller.join();

    // A routine may clear its own hook without waiting for itself.
    hook.Set(
        [](void* h, unsigned long) {
            // Clearing from inside the routine must not wait for the call in progress, or the
            // calling thread would wait on itself and the join below would never return.
            static_cast<NotifyHook<unsigned long>*>(h)->Set(nullptr, nullptr);
        },
        &hook);
    std::thread([&] { hook.Call(kCh375DeviceRemoved); }).join();
    EXPECT_FALSE(hook.IsSet());
}

TEST(Ch375, ProcessWideDriverFollowsSimulationDir) {
    // With the variable pointing at this folder, the process-wide CH375OpenDevice reaches the
    // socket at index 2.
    static QTemporaryDir dir;  // the driver keeps its folder for the rest of the process
    FakeDevice device(dir.path(), 2, {});
    ASSERT_EQ(setenv("MOLVANE_SIM_DIR", dir.path().toLocal8Bit().constData(), 1), 0);
    EXPECT_NE(CH375OpenDevice(2), kCh375InvalidHandle);
    CH375CloseDevice(2);
}

TEST(LibusbCh375, WithoutTheChipThereIsNoDevice) {
    // With the id variable unset and no chip on the test machine, every call fails and Places is
    // empty.
    unsetenv("MOLVANE_CH375_IDS");
    auto driver = MakeLibusbCh375Driver();
    EXPECT_EQ(driver->OpenDevice(0), kCh375InvalidHandle);
    std::uint32_t length = 3;
    EXPECT_FALSE(driver->WriteData(0, "abc", &length));
    EXPECT_EQ(driver->GetUsbID(0), 0u);
    EXPECT_EQ(driver->Places(), Places{});
    driver->SetDeviceNotify(0, nullptr, Notify,
                            &g_notifications);  // its thread must stop with the driver
}

// Loggers are found in sysfs and keep their index by bus and port path, whatever order the
// folder lists them in; interfaces, root hubs, other devices and broken entries are passed by.
TEST(UsbDeviceScan, FindsTheChipsInPortOrder) {
    QTemporaryDir sys;
    // Writes a sysfs-like device folder; a null text leaves that file out, and each file ends in a
    // newline as sysfs files do.
    const auto device = [&](const QString& name, const char* vendor, const char* product,
                            const char* bus, const char* address) {
        const QString dir = sys.path() + QStringLiteral("/bus/usb/devices/") + name;
        ASSERT_TRUE(QDir().mkpath(dir));
        const std::pair<const char*, const char*> files[] = {
            {"idVendor", vendor}, {"idProduct", product}, {"busnum", bus}, {"devnum", address}};
        for (const auto& [file, text] : files) {
            if (!text) continue;
            QFile f(dir + QLatin1Char('/') + QLatin1String(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(text) + '\n');
        }
    };
    device(QStringLiteral("2-1"), "4348", "5537", "2", "7");
    device(QStringLiteral("1-10"), "1a86", "5537", "1", "9");
    device(QStringLiteral("1-4.2"), "4348", "5537", "1", "12");
    device(QStringLiteral("1-4"), "05e3", "0608", "1", "3");         // the hub it hangs on
    device(QStringLiteral("1-4.2:1.0"), "4348", "5537", "1", "12");  // an interface
    device(QStringLiteral("usb1"), "1d6b", "0002", "1", "1");        // a root hub
    device(QStringLiteral("1-5"), "4348", "5537", "1", nullptr);     // no address
    device(QStringLiteral("1-6"), "43x8", "5537", "1", "4");         // a broken id

    // Three entries match. The interface is passed by although its ids match, the hub and root hub
    // carry other ids, 1-5 has no devnum, and 1-6 has an id that is not hex. The order goes by
    // bus, then by port numbers as numbers.
    const std::vector<UsbDeviceEntry> found =
        ScanUsbDevices(sys.path().toStdString(), {{0x4348, 0x5537}, {0x1a86, 0x5537}});
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].sysName, "1-4.2");
    // The node path pads bus and address to three digits: bus 1, address 12 gives 001/012.
    EXPECT_EQ(found[0].NodePath(), "/dev/bus/usb/001/012");
    EXPECT_EQ(found[1].sysName, "1-10");  // port 10 after port 4, not before it as text
    EXPECT_EQ(found[1].vendor, 0x1a86);
    EXPECT_EQ(found[2].sysName, "2-1");
    EXPECT_EQ(found[2].NodePath(), "/dev/bus/usb/002/007");
    // A root without the devices folder gives an empty list.
    EXPECT_TRUE(ScanUsbDevices(sys.path().toStdString() + "/none", {{0x4348, 0x5537}}).empty());
}

}  // namespace
