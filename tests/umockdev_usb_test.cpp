// The real libusb backend of the bulk chip (MakeLibusbCh375Driver) against an emulated kernel:
// umockdev's testbed holds the chip's sysfs entry and usbfs node, and the fixture answers the
// usbfs ioctls as the kernel and a logger's chip would (tests/umockdev/usb_testbed.h). The
// tests go through the driver, the link (CLoggerLink) and, for downloads, the session logic and
// mvlog, with the faults a real chip shows: replies longer than asked, late replies, stalls,
// echo and body in packets of their own, short packets, the chip pulled out, a node this user
// may not open.
//
// The program runs under umockdev-wrapper (ctest does that); without it, and in a
// ThreadSanitizer build, every test skips and says why.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libusb.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "link/records.h"
#include "link/wire.h"
#include "mvlog_run.h"
#include "platform/ch375/ch375.h"
#include "session_harness.h"
#include "texts/own_texts.h"
#include "usb_testbed.h"

// Found by gtest through the argument's namespace, the global one.
void PrintTo(const Ch375Place& p, std::ostream* os) {
    *os << p.index << "=" << p.place;
}

namespace {

using umock::EmulatedLogger;
using Places = std::vector<Ch375Place>;
using Clock = std::chrono::steady_clock;

// The child process of the access test (running as another user) gets the node to look for in
// this variable; it uses the testbed of its parent.
constexpr const char* kAccessChild = "MOLVANE_UMOCKDEV_ACCESS_CHILD";

bool InAccessChild() {
    const char* node = std::getenv(kAccessChild);
    return node && *node;
}

const QString kConnected = QStringLiteral(" Instrument has connected.");
const QString kComplete = QStringLiteral(" Data download is complete.");

QString Incomplete(int received, int expected) {
    return LoadOwnText(OwnText::kDownloadIncomplete).arg(received).arg(expected);
}

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The testbed exists before anything looks at /sys or /dev (libusb_init, the process-wide
// driver of mvlog), and goes at exit, after that driver.
class TestbedEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The process-wide driver must be libusb, not the simulator.
        unsetenv("MOLVANE_SIM_DIR");
        if (umock::UnavailableReason().empty() && !InAccessChild()) umock::Testbed::Shared();
    }
};
::testing::Environment* const g_testbed =
    ::testing::AddGlobalTestEnvironment(new TestbedEnvironment);

class UmockdevUsb : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = umock::UnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        SessionApp();
    }
};

// What a driver's notification routine was told, from its thread; given the driver, also the
// places it gave from within the routine.
class Notices {
  public:
    explicit Notices(Ch375Driver* driver = nullptr) : m_driver(driver) {}

    static void Routine(void* self, unsigned long code) {
        auto* n = static_cast<Notices*>(self);
        std::vector<Ch375Place> places;
        if (n->m_driver) places = n->m_driver->Places();
        std::lock_guard lock(n->m_mutex);
        n->m_codes.push_back(code);
        n->m_places.push_back(std::move(places));
        n->m_changed.notify_all();
    }
    // Waits until code has come count times.
    bool WaitFor(unsigned long code, int count = 1, int timeoutMs = 5000) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return std::count(m_codes.begin(), m_codes.end(), code) >= count;
        });
    }
    std::vector<unsigned long> Codes() {
        std::lock_guard lock(m_mutex);
        return m_codes;
    }
    std::vector<std::vector<Ch375Place>> Places() {
        std::lock_guard lock(m_mutex);
        return m_places;
    }

  private:
    Ch375Driver* const m_driver;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<unsigned long> m_codes;
    std::vector<std::vector<Ch375Place>> m_places;
};

// The link on the libusb driver, as the window's thread holds it.
struct LinkRig {
    LanguageScope language{kLanguageEnglish};
    std::unique_ptr<CRecording> recording = NewRecording();
    std::unique_ptr<Ch375Driver> usb = MakeLibusbCh375Driver();
    NullLinkEvents events;
    CLoggerLink link{*recording, *usb, events};
};

// The session logic on a manual clock with the libusb driver, wired as the window wires it.
class LibusbSessionRig {
  public:
    LibusbSessionRig() {
        link = std::make_unique<CLoggerLink>(*recording, *usb, m_posts);
        controller = std::make_unique<CSessionController>(*recording, *link, *usb, bridge, window,
                                                          scheduler);
        scheduler.Attach(*controller);
        scheduler.busy = [this] { return link->UsbBacklog() > 0; };
    }
    ~LibusbSessionRig() {
        scheduler.busy = nullptr;
        controller.reset();
        link.reset();
    }
    LibusbSessionRig(const LibusbSessionRig&) = delete;
    LibusbSessionRig& operator=(const LibusbSessionRig&) = delete;

    // Start-up finds the logger and reads its summary.
    bool Connect() {
        controller->StartupScan();
        scheduler.Pump();
        return recording->m_kind != kKindNone;
    }
    // Download steps until the download ends (at most steps of them).
    void Download(int steps = 200) {
        controller->OnDownload();
        scheduler.Pump();
        for (int i = 0; i < steps && controller->Busy(); ++i) scheduler.Advance(50);
    }

  private:
    struct Posts : LinkEvents {
        LibusbSessionRig& rig;
        explicit Posts(LibusbSessionRig& r) : rig(r) {}
        void PostToMain(int m, long long w, long long l) override {
            rig.controller->PostToMain(m, w, l);
        }
        void PostToConfig(int m, long long w, long long l) override {
            rig.controller->PostToConfig(m, w, l);
        }
    };
    LanguageScope m_language{kLanguageEnglish};

  public:
    std::unique_ptr<CRecording> recording = NewRecording();
    std::unique_ptr<Ch375Driver> usb = MakeLibusbCh375Driver();
    FakeBridge bridge;
    RecordingWindow window;
    ManualScheduler scheduler;

  private:
    Posts m_posts{*this};

  public:
    std::unique_ptr<CLoggerLink> link;
    std::unique_ptr<CSessionController> controller;
};

void ExpectReadings(const CRecording& got, const CRecording& expected, int count) {
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(got.m_temps[i], expected.m_temps[i]) << "reading " << i;
        if (expected.m_kind == kKindTempHumi) {
            ASSERT_EQ(got.m_humis[i], expected.m_humis[i]) << "reading " << i;
        }
    }
}

// Downloads count readings through the link as the session's download steps do: blocks of 32
// bytes, each asked up to five times. Returns the readings (pairs for kind 4) in order, and
// fails the test when a block does not come.
std::vector<float> DownloadThroughLink(CLoggerLink& link, int kind, int count) {
    const int bytes = KindInfo(kind).bytesPerReading;
    std::vector<float> got;
    for (int received = 0; received < count;) {
        const int n = std::min(count - received, wire::kUsbBlockBytes / bytes);
        float values[wire::kUsbBlockBytes / 2];
        Status read(StatusCode::kNoDevice);
        for (int attempt = 0; attempt < 5 && !read; ++attempt)
            read = link.ReadBlock(unsigned(received * bytes), n * bytes, values);
        EXPECT_TRUE(read) << "block at reading " << received << ": "
                          << read.Describe().toStdString();
        if (!read) return got;
        got.insert(got.end(), values, values + n * bytes / 2);
        received += n;
    }
    return got;
}

void ExpectValues(const std::vector<float>& got, const CRecording& expected, int count) {
    const bool pairs = expected.m_kind == kKindTempHumi;
    ASSERT_EQ(got.size(), std::size_t(count * (pairs ? 2 : 1)));
    for (int i = 0; i < count; ++i) {
        if (pairs) {
            ASSERT_EQ(got[2 * i], expected.m_temps[i]) << "reading " << i;
            ASSERT_EQ(got[2 * i + 1], expected.m_humis[i]) << "reading " << i;
        } else {
            ASSERT_EQ(got[i], expected.m_temps[i]) << "reading " << i;
        }
    }
}

std::vector<umock::UrbRecord> InUrbs(const EmulatedLogger& chip) {
    std::vector<umock::UrbRecord> in;
    for (const umock::UrbRecord& u : chip.Urbs())
        if (u.endpoint == EmulatedLogger::kIn && u.status != -ENOENT) in.push_back(u);
    return in;
}

// ---- the fixture itself, through libusb alone ----

TEST_F(UmockdevUsb, ChipAnswersLibusbAsTheKernelWould) {
    EmulatedLogger chip(MakeLogger(kKindTempHumi, 20));
    ASSERT_TRUE(chip.Plug());
    chip.Stall(EmulatedLogger::kIn, umock::StartsWith(wire::kUsbStatus, 7));
    chip.SplitEchoAndBody(umock::StartsWith(wire::kUsbDescriptionRead, 7));

    libusb_context* ctx = nullptr;
    ASSERT_EQ(libusb_init(&ctx), 0);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(ctx, &list);
    bool listed = false;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        libusb_get_device_descriptor(list[i], &d);
        listed |= d.idVendor == 0x4348 && d.idProduct == 0x5537 &&
                  libusb_get_bus_number(list[i]) == chip.Bus() &&
                  libusb_get_device_address(list[i]) == chip.Device();
    }
    libusb_free_device_list(list, 1);
    EXPECT_TRUE(listed);

    const int fd = ::open(chip.Node().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << chip.Node();
    libusb_device_handle* h = nullptr;
    ASSERT_EQ(libusb_wrap_sys_device(ctx, fd, &h), 0);
    ASSERT_EQ(libusb_claim_interface(h, 0), 0);
    auto write = [&](const std::uint8_t* frame) {
        unsigned char out[7];
        std::memcpy(out, frame, 7);
        int sent = 0;
        return libusb_bulk_transfer(h, 0x02, out, 7, &sent, 1000) == 0 && sent == 7;
    };
    unsigned char in[128] = {};
    int got = 0;
    // The whole reply whatever is asked: 57 bytes fit a packet-sized buffer, not one of 42.
    ASSERT_TRUE(write(wire::kUsbSummary));
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 64, &got, 1000), 0);
    EXPECT_EQ(got, 57);
    ASSERT_TRUE(write(wire::kUsbSummary));
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 42, &got, 1000), LIBUSB_ERROR_OVERFLOW);
    EXPECT_EQ(got, 42);
    // Nothing to read: the transfer times out.
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 64, &got, 100), LIBUSB_ERROR_TIMEOUT);
    // A stall until the halt is cleared; the reply stays.
    ASSERT_TRUE(write(wire::kUsbStatus));
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 64, &got, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 64, &got, 1000), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(libusb_clear_halt(h, 0x82), 0);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 64, &got, 1000), 0);
    EXPECT_EQ(got, 7);
    // Echo and body in packets of their own: the short echo ends the first transfer.
    ASSERT_TRUE(write(wire::kUsbDescriptionRead));
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 128, &got, 1000), 0);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(libusb_bulk_transfer(h, 0x82, in, 128, &got, 1000), 0);
    EXPECT_EQ(got, wire::kDescriptionLength);
    EXPECT_EQ(chip.ClearHalts(EmulatedLogger::kIn), 1);

    libusb_release_interface(h, 0);
    libusb_close(h);
    ::close(fd);
    libusb_exit(ctx);
}

// ---- the driver ----

TEST_F(UmockdevUsb, ChipIsFoundAtIndexZeroAndOpened) {
    for (const std::uint16_t vendor : {std::uint16_t(0x4348), std::uint16_t(0x1a86)}) {
        SCOPED_TRACE(vendor);
        EmulatedLogger chip(MakeLogger(kKindTempLimits, 10), {}, vendor);
        ASSERT_TRUE(chip.Plug());
        std::unique_ptr<Ch375Driver> usb = MakeLibusbCh375Driver();
        EXPECT_NE(usb->GetDrvVersion(), 0u);
        EXPECT_EQ(usb->GetUsbID(0), 0u);  // not open yet
        EXPECT_NE(usb->OpenDevice(0), kCh375InvalidHandle);
        EXPECT_EQ(usb->GetUsbID(0), std::uint32_t(vendor) << 16 | 0x5537u);
        EXPECT_NE(usb->ResetDevice(0), 0u);
        EXPECT_TRUE(usb->SetTimeoutEx(0, 1000, 1000, 1000, 1000));
        EXPECT_TRUE(usb->AccessDeniedNode(0).empty());
        EXPECT_EQ(usb->OpenDevice(1), kCh375InvalidHandle);
        EXPECT_TRUE(usb->AccessDeniedNode(1).empty());
        usb->CloseDevice(0);
        EXPECT_EQ(usb->GetUsbID(0), 0u);
        EXPECT_EQ(usb->ResetDevice(0), 0u);
    }
}

TEST_F(UmockdevUsb, IndexesStartInBusAndPortOrderAndStay) {
    // Plugged in another order than they are found in.
    EmulatedLogger busTwo(MakeLogger(kKindTemp, 10), {2, "1"});
    EmulatedLogger portThree(MakeLogger(kKindTempLimits, 10), {1, "3"});
    EmulatedLogger behindHub(MakeLogger(kKindTempHumi, 10), {1, "1.2"});
    for (EmulatedLogger* chip : {&busTwo, &portThree, &behindHub}) ASSERT_TRUE(chip->Plug());

    LinkRig rig;
    // Opens the index, reads which logger it is and closes it again.
    auto kindAt = [&](unsigned index) {
        rig.link.SetUsbIndex(index);
        rig.recording->m_kind = kKindNone;
        const bool read = rig.link.OpenUsb() && rig.link.ReadSummary(0);
        rig.link.CloseUsbDevice();
        return read ? rig.recording->m_kind : -1;
    };
    EXPECT_EQ(kindAt(0), kKindTempHumi);  // bus 1, port 1.2
    EXPECT_EQ(kindAt(1), kKindTempLimits);
    EXPECT_EQ(kindAt(2), kKindTemp);  // bus 2
    EXPECT_EQ(kindAt(3), -1);
    // Again, in the other direction: the order is the same at every scan.
    EXPECT_EQ(kindAt(2), kKindTemp);
    EXPECT_EQ(kindAt(0), kKindTempHumi);

    EXPECT_EQ(rig.usb->Places(), (Places{{0, "usb:1-1.2"}, {1, "usb:1-3"}, {2, "usb:2-1"}}));

    // The one in front goes: the others keep their indexes.
    behindHub.Unplug();
    EXPECT_EQ(kindAt(0), -1);
    EXPECT_EQ(kindAt(1), kKindTempLimits);
    EXPECT_EQ(kindAt(2), kKindTemp);
    EXPECT_EQ(rig.usb->Places(), (Places{{1, "usb:1-3"}, {2, "usb:2-1"}}));
}

// Loggers told apart by their identity, which names their port.
TEST_F(UmockdevUsb, AnIndexStaysWithItsLoggerWhileOthersComeAndGo) {
    const auto logger = [](const char* port) {
        return EmulatedLogger(MakeLogger(kKindTempLimits, 10, nullptr,
                                         QStringLiteral("UT99000000") + QLatin1String(port)),
                              {1, port});
    };
    EmulatedLogger one = logger("1");
    EmulatedLogger two = logger("2");
    EmulatedLogger three = logger("3");
    EmulatedLogger four = logger("4");
    ASSERT_TRUE(two.Plug());
    ASSERT_TRUE(four.Plug());

    LinkRig rig;
    Ch375Driver& usb = *rig.usb;
    // The identity of the logger at the index; empty when none opens there.
    auto whoAt = [&](unsigned index) {
        rig.link.SetUsbIndex(index);
        rig.recording->m_kind = kKindNone;
        rig.recording->m_id.clear();
        const bool read = rig.link.OpenUsb() && rig.link.ReadSummary(0);
        rig.link.CloseUsbDevice();
        return read ? rig.recording->m_id.toStdString() : std::string();
    };
    const unsigned heldOpen = 2;
    bool holding = false;
    const struct Step {
        const char* what;
        std::function<void()> change;
        Places expected;
    } steps[] = {
        {"two at first: port order", [] {}, {{0, "usb:1-2"}, {1, "usb:1-4"}}},
        {"a newcomer on a lower port",
         [&] { ASSERT_TRUE(one.Plug()); },
         {{0, "usb:1-2"}, {1, "usb:1-4"}, {2, "usb:1-1"}}},
        {"the first goes", [&] { two.Unplug(); }, {{1, "usb:1-4"}, {2, "usb:1-1"}}},
        {"a newcomer takes the lowest free index",
         [&] { ASSERT_TRUE(three.Plug()); },
         {{0, "usb:1-3"}, {1, "usb:1-4"}, {2, "usb:1-1"}}},
        {"one goes while open",
         [&] {
             ASSERT_NE(usb.OpenDevice(heldOpen), kCh375InvalidHandle);
             holding = true;
             one.Unplug();
         },
         {{0, "usb:1-3"}, {1, "usb:1-4"}}},
        {"its index is not given away while open",
         [&] { ASSERT_TRUE(two.Plug()); },
         {{0, "usb:1-3"}, {1, "usb:1-4"}, {3, "usb:1-2"}}},
        {"closed, its index is free again",
         [&] {
             usb.CloseDevice(heldOpen);
             holding = false;
             ASSERT_TRUE(one.Plug());
         },
         {{0, "usb:1-3"}, {1, "usb:1-4"}, {2, "usb:1-1"}, {3, "usb:1-2"}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Places places = usb.Places();
        EXPECT_EQ(places, step.expected);
        for (unsigned index = 0; index <= 4; ++index) {
            if (holding && index == heldOpen) continue;  // opening it would let it go
            std::string expected;
            for (const Ch375Place& p : step.expected)
                if (p.index == index) expected = "UT99000000" + p.place.substr(6);
            EXPECT_EQ(whoAt(index), expected) << index;
        }
    }
}

// ---- the link ----

// A chip whose bulk endpoints take 512-byte packets (a high-speed one) is read in buffers of
// whole packets of its own size, as its endpoint descriptor says, not of 64 bytes: a packet
// larger than the room left in a buffer ends the transfer with an overflow.
TEST_F(UmockdevUsb, ReadsAreWholePacketsOfTheEndpointsSize) {
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTempHumi, 40, expected.get()));
    chip.SetPacketSize(512);
    ASSERT_TRUE(chip.Plug());
    LinkRig rig;
    ASSERT_TRUE(rig.link.OpenUsb());
    ASSERT_TRUE(rig.link.ReadSummary(0));
    ASSERT_TRUE(rig.link.ReadSummary(0));
    ExpectValues(DownloadThroughLink(rig.link, kKindTempHumi, 40), *expected, 40);
    const std::vector<umock::UrbRecord> in = InUrbs(chip);
    ASSERT_FALSE(in.empty());
    for (const umock::UrbRecord& u : in) {
        EXPECT_EQ(u.bufferLength % 512, 0) << u.bufferLength;
        EXPECT_EQ(u.status, 0);
    }
    rig.usb->CloseDevice(0);
}

TEST_F(UmockdevUsb, SummaryLongerThanAskedIsTaken) {
    const struct {
        int kind;
        int replyLength;
    } cases[] = {{kKindTempHumi, 57}, {kKindTemp, 47}, {kKindTempLimits, 47}};
    // A logger of unknown kind is asked for the shortest summary.
    ASSERT_EQ(7 + KindInfo(kKindNone).summary.usbBodyLength, 42);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto expected = NewRecording();
        EmulatedLogger chip(MakeLogger(c.kind, 25, expected.get()));
        ASSERT_TRUE(chip.Plug());
        LinkRig rig;
        ASSERT_TRUE(rig.link.OpenUsb());
        // The first read learns the kind (42 bytes asked), the second asks the kind's length
        // and decodes the whole summary.
        for (int read = 0; read < 2; ++read) {
            const Status status = rig.link.ReadSummary(0);
            ASSERT_TRUE(status) << status.Describe().toStdString();
            EXPECT_EQ(rig.recording->m_kind, c.kind);
            EXPECT_EQ(rig.recording->m_id, expected->m_id);
        }
        EXPECT_EQ(rig.recording->m_count, 25);
        EXPECT_EQ(rig.recording->m_startTime, expected->m_startTime);
        const std::vector<umock::UrbRecord> in = InUrbs(chip);
        ASSERT_EQ(in.size(), 2u);
        for (const umock::UrbRecord& u : in) {
            EXPECT_EQ(u.status, 0);
            EXPECT_EQ(u.actualLength, c.replyLength);
            EXPECT_EQ(u.bufferLength % EmulatedLogger::kPacket, 0);
        }
        rig.link.CloseUsbDevice();
    }
}

TEST_F(UmockdevUsb, DownloadThroughALateReplyAndStallsPutsEveryReadingInPlace) {
    const int count = 200;  // 400 bytes: 13 blocks
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTempLimits, count, expected.get()));
    ASSERT_TRUE(chip.Plug());
    chip.LateReply(umock::BlockAt(64));
    chip.Stall(EmulatedLogger::kIn, umock::BlockAt(160));
    chip.Stall(EmulatedLogger::kOut, umock::BlockAt(256));
    chip.LateReply(umock::BlockAt(320));
    chip.Stall(EmulatedLogger::kIn, umock::BlockAt(352));

    LinkRig rig;
    ASSERT_TRUE(rig.link.OpenUsb());
    ASSERT_TRUE(rig.link.ReadSummary(0));
    const auto start = Clock::now();
    const std::vector<float> got = DownloadThroughLink(rig.link, kKindTempLimits, count);
    ExpectValues(got, *expected, count);
    // Two late replies cost a read time-out each; no step waits longer than about a second.
    EXPECT_LT(MillisecondsSince(start), 5000);
    EXPECT_EQ(chip.ClearHalts(EmulatedLogger::kIn), 2);
    EXPECT_EQ(chip.ClearHalts(EmulatedLogger::kOut), 1);
    EXPECT_GE(chip.Discards(), 2);
    // A late block is asked again at its own address; a stalled one is retried by the driver.
    const auto blocks = chip.BlockRequests();
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), std::make_pair(64u, 32)), 2);
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), std::make_pair(320u, 32)), 2);
    EXPECT_EQ(std::count(blocks.begin(), blocks.end(), std::make_pair(160u, 32)), 1);
    EXPECT_EQ(chip.Queued(), 0u);  // the late replies were drained, not left to answer later
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, StatusIsRead) {
    auto logger = MakeLogger(kKindTempHumi, 5);
    logger->SetBattery(3);
    logger->SetRunState(kSimStartDelayed);
    EmulatedLogger chip(logger);
    ASSERT_TRUE(chip.Plug());
    LinkRig rig;
    int runState = -1, battery = -1;
    const Status read = rig.link.ReadStatus(runState, battery);
    ASSERT_TRUE(read) << read.Describe().toStdString();
    EXPECT_EQ(runState, kSimStartDelayed);
    EXPECT_EQ(battery, 3);
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, ConfigurationWriteStartsAMission) {
    auto logger = MakeLogger(kKindTempHumi, 30);
    EmulatedLogger chip(logger);
    ASSERT_TRUE(chip.Plug());
    LinkRig rig;
    ConfigSettings settings;
    settings.id = QString::fromLatin1(logger->Identity());
    const time64 now = logger->Clock();
    settings.start = now + 3600;
    settings.intervalMinutes = 15;
    settings.tempUpper = 30;
    settings.tempLower = -5;
    settings.humiUpper = 80;
    settings.humiLower = 20;
    const std::vector<std::uint8_t> record = BuildUsbConfigRecord(kKindTempHumi, settings, now);
    ASSERT_GT(record.size(), 7u);
    const Status written = rig.link.WriteSettings(record.data(), int(record.size()));
    ASSERT_TRUE(written) << written.Describe().toStdString();
    ASSERT_FALSE(chip.Frames().empty());
    EXPECT_EQ(chip.Frames().back().size(), record.size());
    const SimSummary s = logger->Summary();
    EXPECT_EQ(s.intervalMinutes, 15);
    EXPECT_EQ(s.tempUpper, 3000);
    EXPECT_EQ(s.tempLower, -500);
    EXPECT_EQ(s.humiUpper, 8000);
    EXPECT_EQ(s.humiLower, 2000);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.runState, kSimStartDelayed);
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, ClockWriteSetsTheLoggersClock) {
    auto logger = MakeLogger(kKindTemp, 10);  // U25...: a model that takes a clock record
    const time64 now = time64(std::time(nullptr));
    logger->SetClock(now - 5 * 3600);
    EmulatedLogger chip(logger);
    ASSERT_TRUE(chip.Plug());
    LinkRig rig;
    const auto record = BuildUsbClockRecord(QString::fromLatin1(logger->Identity()), now);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), std::size_t(wire::kUsbClockRecordLength));
    const Status written = rig.link.WriteSettings(record->data(), int(record->size()));
    ASSERT_TRUE(written) << written.Describe().toStdString();
    EXPECT_LE(std::llabs((long long)(logger->Clock() - now)), 5);
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, EchoAndBodyInSeparatePacketsAreReadWhole) {
    const int count = 40;
    auto expected = NewRecording();
    auto logger = MakeLogger(kKindTempHumi, count, expected.get());
    logger->SetBattery(5);
    EmulatedLogger chip(logger);
    ASSERT_TRUE(chip.Plug());
    chip.SplitEchoAndBody(umock::AnyFrame(), -1);
    LinkRig rig;
    ASSERT_TRUE(rig.link.OpenUsb());
    ASSERT_TRUE(rig.link.ReadSummary(0));
    ASSERT_TRUE(rig.link.ReadSummary(0));
    EXPECT_EQ(rig.recording->m_kind, kKindTempHumi);
    EXPECT_EQ(rig.recording->m_count, count);
    // Each reply came as a 7-byte transfer and then its body.
    const std::vector<umock::UrbRecord> in = InUrbs(chip);
    ASSERT_EQ(in.size(), 4u);
    for (int i : {0, 2}) EXPECT_EQ(in[i].actualLength, 7);
    for (int i : {1, 3}) EXPECT_EQ(in[i].actualLength, 50);
    ExpectValues(DownloadThroughLink(rig.link, kKindTempHumi, count), *expected, count);
    int status = -1, battery = -1;
    ASSERT_TRUE(rig.link.ReadStatus(status, battery));  // 7 bytes: nothing to split
    EXPECT_EQ(battery, 5);
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, DescriptionWithEchoAndBodyInSeparatePacketsIsReadWhole) {
    auto logger = MakeLogger(kKindTempHumi, 10);
    logger->SetDescription(QByteArrayLiteral("Cold room 3"));
    EmulatedLogger chip(logger);
    ASSERT_TRUE(chip.Plug());
    chip.SplitEchoAndBody(umock::StartsWith(wire::kUsbDescriptionRead, 7), -1);
    LinkRig rig;
    ASSERT_TRUE(rig.link.OpenUsb());
    // The description read asks for the echo alone first, then for echo and text; the text of
    // the first answer must not be taken for the second.
    std::uint8_t description[64] = {};
    const Status described = rig.link.ReadDescription(description, wire::kDescriptionLength);
    EXPECT_TRUE(described) << described.Describe().toStdString();
    EXPECT_STREQ(reinterpret_cast<const char*>(description), "Cold room 3");
    // And the command after it gets its own answer.
    EXPECT_TRUE(rig.link.ReadSummary(0));
    EXPECT_EQ(rig.recording->m_kind, kKindTempHumi);
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, ShortPacketFailsOnlyItsCommand) {
    const int count = 48;
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTemp, count, expected.get()));
    ASSERT_TRUE(chip.Plug());
    chip.ShortReply(umock::BlockAt(32), 20);
    LinkRig rig;
    ASSERT_TRUE(rig.link.OpenUsb());
    float values[16];
    ASSERT_TRUE(rig.link.ReadBlock(0, 32, values));
    const auto start = Clock::now();
    EXPECT_FALSE(rig.link.ReadBlock(32, 32, values));  // 20 of 39 bytes
    EXPECT_LT(MillisecondsSince(start), 1500);
    // Asked again, the block comes whole, and so does the next.
    ASSERT_TRUE(rig.link.ReadBlock(32, 32, values));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], expected->m_temps[16 + i]) << i;
    ASSERT_TRUE(rig.link.ReadBlock(64, 32, values));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], expected->m_temps[32 + i]) << i;
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, UnansweredCommandFailsWithinTheTransferBound) {
    EmulatedLogger chip(MakeLogger(kKindTempLimits, 10));
    ASSERT_TRUE(chip.Plug());
    chip.Silent(umock::StartsWith(wire::kUsbSummary, 7));
    LinkRig rig;
    ASSERT_TRUE(rig.link.OpenUsb());  // asks for time-outs of a second
    const auto start = Clock::now();
    EXPECT_FALSE(rig.link.ReadSummary(0));
    const long long waited = MillisecondsSince(start);
    // The read waited for its answer, but no transfer waits longer than about 400 ms.
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 1000);               // the link asked for a second
    EXPECT_TRUE(rig.link.ReadSummary(0));  // the chip answers again
    EXPECT_EQ(rig.recording->m_kind, kKindTempLimits);
    rig.link.CloseUsbDevice();
}

TEST_F(UmockdevUsb, ChipPulledOutMidDownloadFailsFastAndIsAnnouncedOnce) {
    const int count = 100;
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTemp, count, expected.get()));
    ASSERT_TRUE(chip.Plug());
    chip.UnplugOn(umock::BlockAt(64));
    LinkRig rig;
    Notices notices;
    ASSERT_TRUE(rig.usb->SetDeviceNotify(0, nullptr, &Notices::Routine, &notices));
    ASSERT_TRUE(rig.link.OpenUsb());
    ASSERT_TRUE(rig.link.ReadSummary(0));

    std::vector<float> got(count, -999.0f);
    float values[16];
    ASSERT_TRUE(rig.link.ReadBlock(0, 32, values));
    std::copy(values, values + 16, got.begin());
    ASSERT_TRUE(rig.link.ReadBlock(32, 32, values));
    std::copy(values, values + 16, got.begin() + 16);

    auto start = Clock::now();
    EXPECT_FALSE(rig.link.ReadBlock(64, 32, values));  // the chip goes with this request
    EXPECT_LT(MillisecondsSince(start), 1000);
    // Every later call fails at once: the handle went with the chip.
    start = Clock::now();
    for (int attempt = 0; attempt < 4; ++attempt) EXPECT_FALSE(rig.link.ReadBlock(64, 32, values));
    EXPECT_LT(MillisecondsSince(start), 100);
    EXPECT_EQ(rig.usb->GetUsbID(0), 0u);

    EXPECT_TRUE(notices.WaitFor(kCh375DeviceRemoved));
    ASSERT_TRUE(chip.WaitUnplugged());
    // The kernel's removal event comes as well; the removal is still told once.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::vector<unsigned long> codes = notices.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCh375DeviceRemoved), 1) << codes.size();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kCh375DeviceArrived), 0);
    EXPECT_EQ(rig.usb->OpenDevice(0), kCh375InvalidHandle);
    EXPECT_TRUE(rig.usb->AccessDeniedNode(0).empty());

    // What arrived before is intact.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(got[i], expected->m_temps[i]) << i;
    ASSERT_TRUE(rig.usb->SetDeviceNotify(0, nullptr, nullptr, nullptr));
}

TEST_F(UmockdevUsb, ArrivalAndRemovalAreAnnouncedThroughSetDeviceNotify) {
    EmulatedLogger chip(MakeLogger(kKindTempLimits, 10));
    std::unique_ptr<Ch375Driver> usb = MakeLibusbCh375Driver();
    Notices notices(usb.get());
    ASSERT_TRUE(usb->SetDeviceNotify(0, nullptr, &Notices::Routine, &notices));
    EXPECT_EQ(usb->OpenDevice(0), kCh375InvalidHandle);

    ASSERT_TRUE(chip.Plug());
    ASSERT_TRUE(notices.WaitFor(kCh375DeviceArrived));
    EXPECT_NE(usb->OpenDevice(0), kCh375InvalidHandle);

    // Pulled out while open and idle: the driver closes it itself, before telling.
    chip.Unplug();
    ASSERT_TRUE(notices.WaitFor(kCh375DeviceRemoved));
    EXPECT_EQ(usb->GetUsbID(0), 0u);
    EXPECT_EQ(usb->OpenDevice(0), kCh375InvalidHandle);

    // Plugged in again it comes back (at a new address, as the kernel hands out).
    ASSERT_TRUE(chip.Plug());
    ASSERT_TRUE(notices.WaitFor(kCh375DeviceArrived, 2));
    EXPECT_NE(usb->OpenDevice(0), kCh375InvalidHandle);
    usb->CloseDevice(0);
    EXPECT_EQ(notices.Codes(), (std::vector<unsigned long>{kCh375DeviceArrived, kCh375DeviceRemoved,
                                                           kCh375DeviceArrived}));
    // The places as the routine asked for them while it was told: the change already in.
    const Places here{{0, "usb:1-1"}};
    EXPECT_EQ(notices.Places(), (std::vector<Places>{here, {}, here}));
    ASSERT_TRUE(usb->SetDeviceNotify(0, nullptr, nullptr, nullptr));
}

// ---- a node this user may not open ----

// The checks, as a user who may not open the node: the driver names it, and so do the session's
// start-up scan and mvlog.
void CheckNodeIsNamed(const std::string& node) {
    {
        std::unique_ptr<Ch375Driver> usb = MakeLibusbCh375Driver();
        EXPECT_EQ(usb->OpenDevice(0), kCh375InvalidHandle);
        EXPECT_EQ(usb->AccessDeniedNode(0), node);
        EXPECT_EQ(usb->OpenDevice(1), kCh375InvalidHandle);
        EXPECT_TRUE(usb->AccessDeniedNode(1).empty());
    }
    {
        LibusbSessionRig rig;
        rig.controller->StartupScan();
        rig.scheduler.Pump();  // the logger's thread tried to open it
        EXPECT_TRUE(rig.window.Status().contains(QString::fromStdString(node)))
            << rig.window.Status().toStdString();
    }
    const MvlogRun run = Mvlog({QStringLiteral("status"), QStringLiteral("--usb")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QString::fromStdString(node))) << run.err.toStdString();
}

TEST_F(UmockdevUsb, NodeThisUserMayNotOpenIsNamed) {
    if (InAccessChild()) {
        // The child started below, as another user, on its parent's testbed.
        CheckNodeIsNamed(std::getenv(kAccessChild));
        return;
    }
    EmulatedLogger chip(MakeLogger(kKindTempLimits, 10));
    ASSERT_TRUE(chip.Plug(0664));  // udev's default: root's, the others may only read it
    const std::string node = chip.Node();
    umock::Testbed& tb = umock::Testbed::Shared();

    if (geteuid() != 0) {
        // Not root: a node without permissions is one this user may not open.
        ASSERT_EQ(::chmod(tb.RealPath(node).c_str(), 0), 0);
        const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            GTEST_SKIP() << "this user opens a node without permissions (a capability?)";
        }
        CheckNodeIsNamed(node);
        return;
    }

    // Root opens any node: the checks run in a child that has become nobody (65534). It reaches
    // the testbed through the inherited $UMOCKDEV_DIR, which it must be able to enter (and to
    // create its emulated netlink socket in) for the time of the test.
    const std::string root = tb.Root();
    struct stat rootStat {};
    ASSERT_EQ(::stat(root.c_str(), &rootStat), 0);
    ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
    // The preload library connects to the node's ioctl socket before it opens the node.
    ::chmod((root + "/ioctl" + node).c_str(), 0777);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kAccessChild) + "=" + node);
    env.push_back("HOME=/tmp");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=UmockdevUsb.NodeThisUserMayNotOpenIsNamed";
    char program[] = "umockdev_usb_tests";
    char* argv[] = {program, filter.data(), nullptr};

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        const gid_t nobody = 65534;
        if (::setgroups(1, &nobody) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(77);
        ::execve("/proc/self/exe", argv, envp.data());
        ::_exit(78);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        output.append(buffer, std::size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(root.c_str(), rootStat.st_mode & 07777);

    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "cannot become user 65534 here (setresuid refused): the access checks "
                        "need a user who may not open the node";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The child ran the checks rather than skipping them.
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

// Another program holding the logger (its interface claimed, as our own window holds it) is
// named as such, not taken for a missing logger; mvlog says so too.
TEST_F(UmockdevUsb, LoggerHeldByAnotherProgramIsNamedInUse) {
    EmulatedLogger chip(MakeLogger(kKindTempLimits, 10));
    ASSERT_TRUE(chip.Plug());
    std::unique_ptr<Ch375Driver> holder = MakeLibusbCh375Driver();
    ASSERT_NE(holder->OpenDevice(0), kCh375InvalidHandle);

    std::unique_ptr<Ch375Driver> other = MakeLibusbCh375Driver();
    EXPECT_EQ(other->OpenDevice(0), kCh375InvalidHandle);
    EXPECT_EQ(other->InUseNode(0), chip.Node());
    EXPECT_TRUE(other->AccessDeniedNode(0).empty());
    other.reset();

    const MvlogRun run = Mvlog({QStringLiteral("status"), QStringLiteral("--usb"),
                                QStringLiteral("--lang"), QStringLiteral("en")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("is in use by another program")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromStdString(chip.Node()))) << run.err.toStdString();

    holder->CloseDevice(0);
    std::unique_ptr<Ch375Driver> after = MakeLibusbCh375Driver();
    EXPECT_NE(after->OpenDevice(0), kCh375InvalidHandle);
    after->CloseDevice(0);
}

// ---- the session logic and mvlog ----

TEST_F(UmockdevUsb, SessionDownloadThroughFaultsLandsEveryReading) {
    const int count = 60;  // pairs: 8 a block
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTempHumi, count, expected.get()));
    ASSERT_TRUE(chip.Plug());
    chip.LateReply(umock::BlockAt(64));
    chip.Stall(EmulatedLogger::kIn, umock::BlockAt(128));
    chip.Stall(EmulatedLogger::kOut, umock::BlockAt(160));
    chip.SplitEchoAndBody(umock::BlockAt(192));
    LibusbSessionRig rig;
    ASSERT_TRUE(rig.Connect());
    EXPECT_EQ(rig.window.Status(), kConnected);
    EXPECT_EQ(rig.recording->m_count, count);
    rig.Download();
    EXPECT_FALSE(rig.controller->Busy());
    EXPECT_EQ(rig.window.Status(), kComplete);
    ASSERT_EQ(rig.recording->m_shownCount, count);
    ExpectReadings(*rig.recording, *expected, count);
    EXPECT_EQ(chip.ClearHalts(EmulatedLogger::kIn), 1);
    EXPECT_EQ(chip.ClearHalts(EmulatedLogger::kOut), 1);
}

TEST_F(UmockdevUsb, SessionKeepsWhatArrivedWhenTheChipIsPulledOut) {
    const int count = 100;
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTemp, count, expected.get()));
    ASSERT_TRUE(chip.Plug());
    LibusbSessionRig rig;
    ASSERT_TRUE(rig.Connect());
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    rig.scheduler.Advance(100);
    ASSERT_EQ(rig.recording->m_shownCount, 32);

    chip.Unplug();  // the kernel's removal event
    ASSERT_TRUE(
        rig.scheduler.RunUntil([&] { return rig.window.Status() == Incomplete(32, count); }, 10000))
        << rig.window.Status().toStdString();
    rig.scheduler.Advance(500);
    EXPECT_EQ(chip.BlockRequests().size(), 2u);  // nothing asked of a logger that is gone
    EXPECT_FALSE(rig.controller->Busy());
    EXPECT_EQ(rig.recording->m_count, 32);
    ExpectReadings(*rig.recording, *expected, 32);
}

TEST_F(UmockdevUsb, SessionDownloadFailsFastWhenTheChipGoesWithARequest) {
    const int count = 100;
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTemp, count, expected.get()));
    ASSERT_TRUE(chip.Plug());
    chip.UnplugOn(umock::BlockAt(64));
    LibusbSessionRig rig;
    ASSERT_TRUE(rig.Connect());
    const auto start = Clock::now();
    rig.Download(20);
    EXPECT_LT(MillisecondsSince(start), 3000);
    EXPECT_FALSE(rig.controller->Busy());
    ASSERT_TRUE(
        rig.scheduler.RunUntil([&] { return rig.link->Presence().m_usbPresent == 0; }, 10000));
    rig.scheduler.Pump();
    EXPECT_GE(rig.recording->m_receivedCount, 32);
    ExpectReadings(*rig.recording, *expected, 32);
    EXPECT_EQ(rig.window.Enabled(kCtlDownload), 0);
}

// What was downloaded, written as Save writes it and read back, is the logger's recording:
// its identity, start, interval and every reading.
void ExpectFileHoldsTheRecording(CRecording& got, const CRecording& expected) {
    QTemporaryDir dir;
    const QString path = SaveRecording(got, dir, QStringLiteral("got.mvrd"));
    ASSERT_FALSE(path.isEmpty());
    auto back = NewRecording();
    ASSERT_TRUE(LoadRecording(*back, path));
    EXPECT_EQ(back->m_id, expected.m_id);
    EXPECT_EQ(back->m_startTime, expected.m_startTime);
    EXPECT_EQ(back->m_interval, expected.m_interval);
    ASSERT_EQ(back->m_count, expected.m_count);
    ExpectReadings(*back, expected, expected.m_count);
}

// Two chips on the emulated kernel: the one served is downloading while the other arrives or
// leaves; the download goes on with its own logger, untouched.
TEST_F(UmockdevUsb, AnotherLoggerComingOrGoingMidDownloadLeavesTheDownloadAlone) {
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "the other arrives" : "the other leaves");
        const int count = 100;
        auto expected = NewRecording();
        EmulatedLogger served(MakeLogger(kKindTempLimits, count, expected.get()),
                              umock::UsbPlace{1, "1", 0});
        EmulatedLogger other(MakeLogger(kKindTempHumi, 40), umock::UsbPlace{1, "2", 0});
        ASSERT_TRUE(served.Plug());
        if (!arrives) {
            ASSERT_TRUE(other.Plug());
        }
        LibusbSessionRig rig;
        ASSERT_TRUE(rig.Connect());
        ASSERT_TRUE(rig.controller->Served());
        const QString place = rig.controller->Served()->place;
        EXPECT_EQ(place, QStringLiteral("usb:1-1"));
        EXPECT_EQ(rig.controller->OthersAttached(), arrives ? 0 : 1);

        rig.controller->OnDownload();
        rig.scheduler.Pump();
        rig.scheduler.Advance(100);
        ASSERT_GT(rig.recording->m_shownCount, 0);
        ASSERT_TRUE(rig.controller->Busy());
        if (arrives) {
            ASSERT_TRUE(other.Plug());
        } else {
            other.Unplug();
        }
        ASSERT_TRUE(rig.scheduler.RunUntil(
            [&] { return rig.controller->OthersAttached() == (arrives ? 1 : 0); }, 10000));
        for (int i = 0; i < 200 && rig.controller->Busy(); ++i) rig.scheduler.Advance(50);

        EXPECT_EQ(rig.window.Status(), kComplete);
        const auto ends = rig.window.Events(SessionEventType::kDownloadEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].download.outcome, DownloadOutcome::kComplete);
        EXPECT_EQ(ends[0].logger.place, place);
        EXPECT_EQ(ends[0].download.received, count);
        EXPECT_TRUE(rig.window.Events(SessionEventType::kLoggerLeft).empty());
        ExpectFileHoldsTheRecording(*rig.recording, *expected);
        // Nothing was asked of the other logger.
        EXPECT_TRUE(other.BlockRequests().empty());
        if (arrives) other.Unplug();
        rig.controller.reset();
    }
}

// Both arrive in one go: the first is served, the other counted; then the other is served and
// downloaded in its turn.
TEST_F(UmockdevUsb, TwoLoggersArrivingTogetherAreDownloadedInTurn) {
    auto first = NewRecording();
    auto second = NewRecording();
    EmulatedLogger a(MakeLogger(kKindTempLimits, 50, first.get()), umock::UsbPlace{1, "3", 0});
    EmulatedLogger b(MakeLogger(kKindTempHumi, 30, second.get()), umock::UsbPlace{1, "4", 0});
    LibusbSessionRig rig;
    rig.controller->StartupScan();
    ASSERT_TRUE(a.Plug());
    ASSERT_TRUE(b.Plug());
    ASSERT_TRUE(rig.scheduler.RunUntil(
        [&] {
            return rig.controller->OthersAttached() == 1 &&
                   !rig.window.Events(SessionEventType::kSummaryReady).empty();
        },
        10000));
    rig.scheduler.Pump();
    const QString firstPlace = rig.controller->Served()->place;
    const QString otherPlace = firstPlace == QStringLiteral("usb:1-3") ? QStringLiteral("usb:1-4")
                                                                       : QStringLiteral("usb:1-3");
    const CRecording& firstExpected = firstPlace == QStringLiteral("usb:1-3") ? *first : *second;
    const CRecording& otherExpected = firstPlace == QStringLiteral("usb:1-3") ? *second : *first;
    rig.Download();
    EXPECT_EQ(rig.window.Status(), kComplete);
    ExpectFileHoldsTheRecording(*rig.recording, firstExpected);

    const AttachedLogger* other = rig.controller->Desk().Find(otherPlace);
    ASSERT_TRUE(other);
    ASSERT_TRUE(rig.controller->Serve(*other));
    rig.scheduler.Pump();
    ASSERT_EQ(rig.recording->m_id, otherExpected.m_id);
    rig.Download();
    EXPECT_EQ(rig.window.Status(), kComplete);
    ExpectFileHoldsTheRecording(*rig.recording, otherExpected);
    EXPECT_EQ(rig.controller->OthersAttached(), 1);
    rig.controller.reset();
}

TEST_F(UmockdevUsb, MvlogDownloadsThroughLibusb) {
    const int count = 30;
    auto expected = NewRecording();
    EmulatedLogger chip(MakeLogger(kKindTempHumi, count, expected.get()));
    ASSERT_TRUE(chip.Plug());
    chip.Stall(EmulatedLogger::kIn, umock::BlockAt(32));
    chip.SplitEchoAndBody(umock::BlockAt(64));
    QTemporaryDir work;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const MvlogRun run = Mvlog({QStringLiteral("download"), QStringLiteral("--usb"),
                                QStringLiteral("--lang"), QStringLiteral("en")});
    QDir::setCurrent(old);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    auto r = NewRecording();
    ASSERT_TRUE(LoadRecording(*r, work.filePath(expected->m_id + QStringLiteral(".mvrd"))))
        << run.err.toStdString();
    EXPECT_EQ(r->m_id, expected->m_id);
    ASSERT_EQ(r->m_shownCount, count);
    ExpectReadings(*r, *expected, count);
}

}  // namespace
