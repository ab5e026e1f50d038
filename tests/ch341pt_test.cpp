#include "platform/ch341pt/ch341pt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim_dir.h"

namespace {

using Values = std::vector<long>;

struct Notifications {
    std::mutex mutex;
    std::condition_variable changed;
    Values values;

    void Add(long value) {
        std::lock_guard lock(mutex);
        values.push_back(value);
        changed.notify_all();
    }
    Values WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return values.size() >= count; });
        return values;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        values.clear();
    }
    Values Now() {
        std::lock_guard lock(mutex);
        return values;
    }
};

// The recorders are handed to the layer as the routine's context; each test clears them.
Notifications g_first;
Notifications g_second;
void Record(void* notifications, long value) {
    static_cast<Notifications*>(notifications)->Add(value);
}

QByteArray Local(const QString& path) {
    return path.toLocal8Bit();
}

void MakeLink(const QString& target, const QString& link) {
    ASSERT_EQ(symlink(Local(target).constData(), Local(link).constData()), 0)
        << Local(link).constData();
}

void Rename(const QString& from, const QString& to) {
    ASSERT_EQ(rename(Local(from).constData(), Local(to).constData()), 0);
}

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << Local(path).constData();
}

TEST(Ch341PortOfName, TakesTheNumberOutOfTheDeviceNamespaceForm) {
    const struct {
        const char* name;
        int port;
    } cases[] = {
        {"\\\\.\\COM1", 1},
        {"\\\\.\\COM42", 42},
        {"\\\\.\\COM256", 256},
        {"COM7", 7},
        {"\\\\.\\com3", 3},
        {"\\\\.\\COM0", 0},
        {"\\\\.\\COM257", 0},
        {"\\\\.\\COM03", 0},
        {"\\\\.\\COM", 0},
        {"\\\\.\\COM3x", 0},
        {"\\\\.\\COM-3", 0},
        {"\\\\.\\LPT1", 0},
        {"\\\\.\\COM99999999999", 0},
        {"\\.\\COM3", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ch341PortOfName(c.name), c.port) << (c.name ? c.name : "(null)");
}

TEST(SimCh341Pt, EveryComEntryIsABridgePortPlacedByItsName) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/com/COM5"));  // a folder is no port
    MakeLink("/dev/null", SimSerialLinkPath(dir.path(), 3));
    MakeLink(dir.path() + "/gone", SimSerialLinkPath(dir.path(), 256));  // its pty went away
    auto driver = MakeSimCh341PtDriver(dir.path());
    const struct {
        int port;
        bool bridge;
        const char* place;
    } cases[] = {{3, true, "serial:COM3"}, {256, true, "serial:COM256"},
                 {5, false, ""},           {4, false, ""},
                 {0, false, ""},           {257, false, ""},
                 {-3, false, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(driver->NameIsCH341(c.port), c.bridge) << c.port;
        EXPECT_EQ(driver->PlaceOf(c.port), c.place) << c.port;
    }
}

TEST(SimCh341Pt, LinkArrivalAndRemovalAreNotifiedWithTheirSign) {
    g_first.Clear();
    QTemporaryDir dir;  // without a com folder: the watcher creates it
    const QString com = dir.path() + "/com/";
    auto driver = MakeSimCh341PtDriver(dir.path());
    ASSERT_TRUE(driver->SetDevNotify(nullptr, Record, &g_first));
    ASSERT_TRUE(
        driver->SetDevNotify(nullptr, Record, &g_first));  // the program registers repeatedly

    // Entries that are no port come first; reported, they would show up before the ports.
    for (const char* name : {"notes", "COM0", "COM257", "COM03", "com8", "\\\\.\\COM8"})
        Touch(com + name);
    ASSERT_TRUE(QDir().mkdir(com + "COM6"));
    MakeLink("/dev/null", com + "COM7");
    EXPECT_EQ(g_first.WaitFor(1), Values{7});

    MakeLink("/dev/null", com + "staging");  // a simulator may publish its link by renaming
    Rename(com + "staging", com + "COM9");
    ASSERT_EQ(unlink(Local(com + "COM7").constData()), 0);
    Rename(com + "COM9", com + "retired");
    EXPECT_EQ(g_first.WaitFor(4), (Values{7, 9, -7, -9}));
}

TEST(SimCh341Pt, RegisteringAgainReplacesTheRoutine) {
    g_first.Clear();
    g_second.Clear();
    QTemporaryDir dir;
    auto driver = MakeSimCh341PtDriver(dir.path());
    ASSERT_TRUE(driver->SetDevNotify(nullptr, Record, &g_first));
    ASSERT_TRUE(driver->SetDevNotify(nullptr, Record, &g_second));
    MakeLink("/dev/null", SimSerialLinkPath(dir.path(), 2));
    EXPECT_EQ(g_second.WaitFor(1), Values{2});
    EXPECT_EQ(g_first.Now(), Values{});
    EXPECT_TRUE(driver->SetDevNotify(nullptr, nullptr, nullptr));
}

TEST(Ch341Pt, ProcessWideDriverFollowsSimulationDir) {
    static QTemporaryDir dir;  // the driver keeps its folder for the rest of the process
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/com"));
    unlink(Local(SimSerialLinkPath(dir.path(), 5)).constData());  // left by an earlier repeat
    MakeLink("/dev/null", SimSerialLinkPath(dir.path(), 5));
    ASSERT_EQ(setenv("MOLVANE_SIM_DIR", Local(dir.path()).constData(), 1), 0);
    EXPECT_TRUE(CH341PtNameIsCH341("\\\\.\\COM5"));
    EXPECT_EQ(Ch341Pt().PlaceOf(5), "serial:COM5");
    EXPECT_FALSE(CH341PtNameIsCH341("\\\\.\\COM6"));
    EXPECT_FALSE(CH341PtNameIsCH341("\\\\.\\COM05"));
    EXPECT_FALSE(CH341PtNameIsCH341(nullptr));
}

// A sysfs tree as the kernel lays it out: USB devices with their ids under devices/, each port
// below its device's interface, and class/tty/ttyUSB<k>/device linking to the port.
class FakeSysfs {
  public:
    QString Root() const { return dir_.path(); }

    void AddUsbDevice(const QString& path, const char* vendor, const char* product) {
        const QString folder = dir_.path() + "/devices/" + path;
        ASSERT_TRUE(QDir().mkpath(folder));
        Write(folder + "/idVendor", vendor);
        Write(folder + "/idProduct", product);
        // Every USB device is listed under bus/usb/devices by its name.
        const QString bus = dir_.path() + "/bus/usb/devices";
        ASSERT_TRUE(QDir().mkpath(bus));
        MakeLink("../../../devices/" + path, bus + "/" + QFileInfo(path).fileName());
    }
    // An interface of a USB device with no port below it (claimed by another driver, or none).
    void AddInterface(const QString& path) {
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/devices/" + path));
    }

    // Port ttyUSB<k> below the given folder under devices/ (an interface of a USB device).
    void AddPort(int k, const QString& parent) {
        const QString name = "ttyUSB" + QString::number(k);
        const QString entry = dir_.path() + "/class/tty/" + name;
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/devices/" + parent + "/" + name));
        ASSERT_TRUE(QDir().mkpath(entry));
        MakeLink("../../../devices/" + parent + "/" + name, entry + "/device");
    }

    void RemovePort(int k) {
        ASSERT_TRUE(
            QDir(dir_.path() + "/class/tty/ttyUSB" + QString::number(k)).removeRecursively());
    }
    // The USB device and its listing under bus/usb/devices, after its port, as the kernel goes.
    void RemoveUsbDevice(const QString& path) {
        ASSERT_TRUE(QFile::remove(dir_.path() + "/bus/usb/devices/" + QFileInfo(path).fileName()));
        ASSERT_TRUE(QDir(dir_.path() + "/devices/" + path).removeRecursively());
    }

  private:
    static void Write(const QString& path, const char* text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.write("\n");
    }

    QTemporaryDir dir_;
};

// Whether a port is a bridge's, the port's USB device decides; where it is plugged in, the USB
// interface the port hangs below.
TEST(SysfsCh341Pt, ThePortsUsbDeviceDecidesAndItsInterfacePlacesIt) {
    FakeSysfs sys;
    const QString bus = "pci0000:00/0000:00:14.0/usb1";
    sys.AddUsbDevice(bus, "1d6b", "0002");  // root hub
    sys.AddUsbDevice(bus + "/1-1", "1a86", "7523");
    sys.AddPort(0, bus + "/1-1/1-1:1.0");
    sys.AddUsbDevice(bus + "/1-2", "0403", "6001");  // another maker's adapter
    sys.AddPort(1, bus + "/1-2/1-2:1.0");
    sys.AddUsbDevice(bus + "/1-3", "05e3", "0608");  // a hub with a bridge behind it
    sys.AddUsbDevice(bus + "/1-3/1-3.1", "4348", "5523");
    sys.AddPort(3, bus + "/1-3/1-3.1/1-3.1:1.0");
    sys.AddUsbDevice("usb2", "1a86", "7523");  // bridge ids higher up must not count
    sys.AddUsbDevice("usb2/2-1", "0403", "6001");
    sys.AddPort(4, "usb2/2-1/2-1:1.0");
    sys.AddPort(5, "platform/serial8250");  // no USB device above at all
    sys.AddUsbDevice(bus + "/1-4", "1a86x", "7523");
    sys.AddPort(6, bus + "/1-4/1-4:1.0");
    sys.AddUsbDevice(bus + "/1-5", "1A86", "7522");
    sys.AddPort(7, bus + "/1-5/1-5:1.0");
    ASSERT_TRUE(QDir().mkpath(sys.Root() + "/class/tty/ttyUSB8"));  // no device link
    // A port right below its device, one below an interface named after another device.
    sys.AddUsbDevice(bus + "/1-6", "1a86", "7523");
    sys.AddPort(9, bus + "/1-6");
    sys.AddUsbDevice(bus + "/1-7", "1a86", "7523");
    sys.AddPort(10, bus + "/1-7/1-9:1.0");
    // Behind the hub's fourth port, on the device's second interface.
    sys.AddUsbDevice(bus + "/1-3/1-3.4", "1a86", "7523");
    sys.AddPort(11, bus + "/1-3/1-3.4/1-3.4:1.1");

    unsetenv("MOLVANE_CH341_IDS");
    auto driver = MakeSysfsCh341PtDriver(sys.Root());
    const struct {
        int port;
        bool bridge;
        const char* place;
    } cases[] = {
        {1, true, "serial:1-1:1.0"},
        {2, false, ""},
        {3, false, ""},
        {4, true, "serial:1-3.1:1.0"},
        {5, false, ""},
        {6, false, ""},
        {7, false, ""},
        {8, true, "serial:1-5:1.0"},
        {9, false, ""},
        {10, true, ""},
        {11, true, ""},
        {12, true, "serial:1-3.4:1.1"},
        {13, false, ""},
        {0, false, ""},
        {257, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(driver->NameIsCH341(c.port), c.bridge) << c.port;
        EXPECT_EQ(driver->PlaceOf(c.port), c.place) << c.port;
    }

    // Unusual hardware is admitted through the id list's environment variable.
    ASSERT_EQ(setenv("MOLVANE_CH341_IDS", "0403:6001", 1), 0);
    EXPECT_TRUE(MakeSysfsCh341PtDriver(sys.Root())->NameIsCH341(2));
    EXPECT_EQ(MakeSysfsCh341PtDriver(sys.Root())->PlaceOf(2), "serial:1-2:1.0");
    unsetenv("MOLVANE_CH341_IDS");
}

TEST(SysfsCh341Pt, RescanReportsBridgePortsThatComeAndGo) {
    g_first.Clear();
    FakeSysfs sys;
    sys.AddUsbDevice("usb1/1-1", "1a86", "7523");
    sys.AddUsbDevice("usb1/1-2", "0403", "6001");
    sys.AddUsbDevice("usb1/1-3", "1a86", "7523");
    sys.AddPort(0, "usb1/1-1/1-1:1.0");  // present before registering: no arrival
    auto driver = MakeSysfsCh341PtDriver(sys.Root());
    ASSERT_TRUE(driver->SetDevNotify(nullptr, Record, &g_first));

    // Wrongly reported, port 1 or the foreign port 2 would come before port 3.
    sys.AddPort(1, "usb1/1-2/1-2:1.0");
    sys.AddPort(2, "usb1/1-3/1-3:1.0");
    EXPECT_EQ(g_first.WaitFor(1), Values{3});
    sys.RemovePort(1);
    sys.RemovePort(0);
    sys.RemovePort(2);
    EXPECT_EQ(g_first.WaitFor(3), (Values{3, -1, -3}));
}

// A bridge chip whose USB device is there with no serial port below it (brltty claimed it, or
// the ch341 driver is missing) is found, and told with 0 when it turns up.
TEST(SysfsCh341Pt, BridgeWithoutAPortIsFoundAndTold) {
    g_first.Clear();
    FakeSysfs sys;
    sys.AddUsbDevice("usb1", "1a86", "7523");  // a root hub is no adapter, whatever its ids
    sys.AddUsbDevice("usb1/1-1", "1a86", "7523");
    sys.AddPort(0, "usb1/1-1/1-1:1.0");
    sys.AddUsbDevice("usb1/1-2", "0403", "6001");  // another maker's, portless: not ours
    sys.AddInterface("usb1/1-2/1-2:1.0");
    sys.AddUsbDevice("usb1/1-3", "1a86", "7523");
    sys.AddInterface("usb1/1-3/1-3:1.0");
    unsetenv("MOLVANE_CH341_IDS");
    auto driver = MakeSysfsCh341PtDriver(sys.Root());
    EXPECT_EQ(driver->BridgesWithoutPort(), std::vector<std::string>{"1-3"});
    ASSERT_TRUE(driver->SetDevNotify(nullptr, Record, &g_first));

    sys.AddUsbDevice("usb1/1-4", "1a86", "7523");
    sys.AddInterface("usb1/1-4/1-4:1.0");
    EXPECT_EQ(g_first.WaitFor(1), Values{0});
    EXPECT_EQ(driver->BridgesWithoutPort(), (std::vector<std::string>{"1-3", "1-4"}));
    // Its port made after all: no longer listed, and nothing more is told.
    sys.AddPort(1, "usb1/1-4/1-4:1.0");
    EXPECT_EQ(g_first.WaitFor(2), (Values{0, 2}));
    EXPECT_EQ(driver->BridgesWithoutPort(), std::vector<std::string>{"1-3"});
}

// A look that falls between the removal of an adapter's port and of the adapter itself sees a
// bridge without a port for a moment: that passing state is not told.
TEST(SysfsCh341Pt, AdapterGoingAfterItsPortIsNoBridgeWithoutAPort) {
    g_first.Clear();
    FakeSysfs sys;
    auto driver = MakeSysfsCh341PtDriver(sys.Root());
    ASSERT_TRUE(driver->SetDevNotify(nullptr, Record, &g_first));
    sys.AddUsbDevice("usb1/1-2", "1a86", "7523");
    sys.AddPort(0, "usb1/1-2/1-2:1.0");
    EXPECT_EQ(g_first.WaitFor(1), Values{1});
    sys.RemovePort(0);
    ASSERT_TRUE(QDir(sys.Root() + "/devices/usb1/1-2/1-2:1.0/ttyUSB0").removeRecursively());
    EXPECT_EQ(g_first.WaitFor(2), (Values{1, -1}));
    // The look that found the port gone saw the adapter without it; the adapter goes at once,
    // before the next look (a second later) under any load a test run puts on the machine.
    sys.RemoveUsbDevice("usb1/1-2");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(g_first.Now(), (Values{1, -1}));
}

TEST(SysfsCh341Pt, ReplacedPortIsReportedGoneBeforeItsSuccessorArrives) {
    g_first.Clear();
    FakeSysfs sys;
    sys.AddUsbDevice("usb1/1-1", "1a86", "7523");
    sys.AddUsbDevice("usb1/1-2", "1a86", "7523");
    sys.AddPort(0, "usb1/1-1/1-1:1.0");
    // The tty class as the layer sees it is switched in one step from a folder holding
    // ttyUSB0 to one holding ttyUSB1, so one scan finds both changes.
    const QString classes = sys.Root() + "/class/";
    Rename(classes + "tty", classes + "tty.before");
    ASSERT_TRUE(QDir().mkpath(classes + "tty.after/ttyUSB1"));
    MakeLink("../../../devices/usb1/1-2/1-2:1.0/ttyUSB1", classes + "tty.after/ttyUSB1/device");
    ASSERT_TRUE(QDir().mkpath(sys.Root() + "/devices/usb1/1-2/1-2:1.0/ttyUSB1"));
    MakeLink("tty.before", classes + "tty");
    auto driver = MakeSysfsCh341PtDriver(sys.Root());
    ASSERT_TRUE(driver->SetDevNotify(nullptr, Record, &g_first));

    MakeLink("tty.after", classes + "tty.next");
    Rename(classes + "tty.next", classes + "tty");
    EXPECT_EQ(g_first.WaitFor(2), (Values{-1, 2}));
}

TEST(SysfsCh341Pt, RealSystemStopsItsWatchPromptly) {
    auto driver = MakeSysfsCh341PtDriver();
    EXPECT_FALSE(driver->NameIsCH341(0));
    EXPECT_TRUE(driver->SetDevNotify(nullptr, Record, &g_second));
}

}  // namespace
