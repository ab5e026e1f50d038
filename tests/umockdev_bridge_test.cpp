// The real serial bridge layer, serial port and session logic against an emulated kernel: a
// umockdev testbed holds the USB adapters in sysfs, sends their uevents and backs their
// /dev/ttyUSB<k> nodes with pseudo-terminals, where the simulated logger answers. Runs under
// umockdev-wrapper; skipped, with the reason, where the preload cannot run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes.h"
#include "link/wire.h"
#include "mvlog_run.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "session/logger_wiring.h"
#include "session/session_window.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"
#include "texts/texts.h"
#include "umockdev/bridge_faults.h"
#include "umockdev/bridge_testbed.h"
#include "umockdev/testbed_base.h"

namespace {

using Values = std::vector<long>;
constexpr auto kPatience = std::chrono::seconds(20);

// What the bridge layer notified, from its own thread.
struct Notifications {
    std::mutex mutex;
    std::condition_variable changed;
    Values values;

    static void Record(void* self, long value) {
        auto* n = static_cast<Notifications*>(self);
        std::lock_guard lock(n->mutex);
        n->values.push_back(value);
        n->changed.notify_all();
    }
    Values WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kPatience, [&] { return values.size() >= count; });
        return values;
    }
};

// The bridge layer's warnings (category molvane.serial), from whichever thread logs them.
class SerialWarnings {
  public:
    SerialWarnings() {
        s_self = this;
        m_previous = qInstallMessageHandler(&Handle);
    }
    ~SerialWarnings() {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    bool WaitFor(const QString& part) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] {
            for (const QString& w : m_warnings)
                if (w.contains(part)) return true;
            return false;
        });
    }

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        SerialWarnings* self = s_self;
        if (self && type == QtWarningMsg && context.category &&
            QByteArray(context.category) == "molvane.serial") {
            std::lock_guard lock(self->m_mutex);
            self->m_warnings << text;
            self->m_changed.notify_all();
        }
        if (self && self->m_previous) self->m_previous(type, context, text);
    }

    static inline SerialWarnings* s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QStringList m_warnings;
};

// Each test builds its kernel from nothing. The process-wide drivers are the real ones: no
// simulator folder is named.
class UmockdevBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string why = umock::UnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
        unsetenv("MOLVANE_SIM_DIR");
        unsetenv("MOLVANE_CH341_IDS");
        bridge_faults::BreakReceiving(false);
        bridge_faults::CloseMonitorSocket(false);
        bed = std::make_unique<BridgeTestbed>();
    }
    void TearDown() override {
        bridge_faults::BreakReceiving(false);
        bridge_faults::CloseMonitorSocket(false);
    }

    std::unique_ptr<BridgeTestbed> bed;
};

TEST_F(UmockdevBridge, ComNumbersFollowTheTtyAndOnlyBridgeChipsCount) {
    ASSERT_TRUE(bed->Plug(0, "1a86", "7523"));
    ASSERT_TRUE(bed->Plug(1, "0403", "6001"));  // another maker's adapter
    ASSERT_TRUE(bed->Plug(3, "4348", "5523"));
    auto driver = MakeSysfsCh341PtDriver();
    // The place is the adapter's USB interface, named after its port (the testbed plugs the
    // adapters into ports 1, 2, 3 of bus 1 in turn), whatever its tty number.
    const struct {
        int port;
        bool bridge;
        const char* place;
    } cases[] = {{1, true, "serial:1-1:1.0"}, {2, false, ""}, {3, false, ""},
                 {4, true, "serial:1-3:1.0"}, {5, false, ""}, {0, false, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(driver->NameIsCH341(c.port), c.bridge) << c.port;
        EXPECT_EQ(driver->PlaceOf(c.port), c.place) << c.port;
    }
    // The program's own calls, on the process-wide driver.
    EXPECT_TRUE(CH341PtNameIsCH341("\\\\.\\COM1"));
    EXPECT_FALSE(CH341PtNameIsCH341("\\\\.\\COM2"));
    EXPECT_EQ(Ch341Pt().PlaceOf(4), "serial:1-3:1.0");
}

TEST_F(UmockdevBridge, UeventsReachTheMonitor) {
    Notifications seen;
    const int received = bridge_faults::EventsReceived();
    auto driver = MakeSysfsCh341PtDriver();
    ASSERT_TRUE(driver->SetDevNotify(nullptr, &Notifications::Record, &seen));

    // Events are handled in order: were the foreign adapter's reported, it would come first.
    ASSERT_TRUE(bed->Plug(1, "0403", "6001"));
    ASSERT_TRUE(bed->Plug(0, "1a86", "7523"));
    EXPECT_EQ(seen.WaitFor(1), Values{1});
    bed->Unplug(1);
    bed->Announce(0, "change");
    ASSERT_TRUE(bed->Plug(2, "1a86", "7522"));
    EXPECT_EQ(seen.WaitFor(2), (Values{1, 3}));
    bed->Unplug(0);
    bed->Unplug(2);
    EXPECT_EQ(seen.WaitFor(4), (Values{1, 3, -1, -3}));
    // They came from the monitor, every tty event of the seven and the three adapters' USB
    // arrivals (heard for adapters that get no port), not from rescanning.
    EXPECT_EQ(bridge_faults::EventsReceived() - received, 10);
}

TEST_F(UmockdevBridge, EventsLostToAnOverflowAreFoundByRescanning) {
    ASSERT_TRUE(bed->Plug(1, "0403", "6001"));
    ASSERT_TRUE(bed->Plug(0, "1a86", "7523"));  // there before registering: no arrival
    SerialWarnings warnings;
    Notifications seen;
    auto driver = MakeSysfsCh341PtDriver();
    ASSERT_TRUE(driver->SetDevNotify(nullptr, &Notifications::Record, &seen));

    // The arrival's event is lost.
    bridge_faults::LoseNextEvent();
    ASSERT_TRUE(bed->Plug(2, "1a86", "7523"));
    EXPECT_EQ(seen.WaitFor(1), Values{3});
    EXPECT_TRUE(warnings.WaitFor(QStringLiteral("receiving a udev event failed")));

    // A removal's event is lost; the overflow is noticed with the next event.
    bed->UnplugSilently(0);
    bridge_faults::LoseNextEvent();
    bed->Announce(1, "change");
    EXPECT_EQ(seen.WaitFor(2), (Values{3, -1}));

    // The monitor goes on.
    bed->Unplug(2);
    EXPECT_EQ(seen.WaitFor(3), (Values{3, -1, -3}));
}

TEST_F(UmockdevBridge, MonitorWhoseSocketIsGoneFallsBackToRescanning) {
    SerialWarnings warnings;
    Notifications seen;
    bridge_faults::CloseMonitorSocket(true);
    auto driver = MakeSysfsCh341PtDriver();
    ASSERT_TRUE(driver->SetDevNotify(nullptr, &Notifications::Record, &seen));
    ASSERT_TRUE(warnings.WaitFor(QStringLiteral("socket is gone: the ports are rescanned")));

    ASSERT_TRUE(bed->Plug(1, "0403", "6001"));
    ASSERT_TRUE(bed->Plug(0, "1a86", "7523"));
    EXPECT_EQ(seen.WaitFor(1), Values{1});
    bed->UnplugSilently(0);  // rescanning needs no events
    EXPECT_EQ(seen.WaitFor(2), (Values{1, -1}));
}

TEST_F(UmockdevBridge, MonitorThatKeepsFailingFallsBackToRescanning) {
    ASSERT_TRUE(bed->Plug(1, "0403", "6001"));
    ASSERT_TRUE(bed->Plug(0, "1a86", "7523"));
    SerialWarnings warnings;
    Notifications seen;
    auto driver = MakeSysfsCh341PtDriver();
    ASSERT_TRUE(driver->SetDevNotify(nullptr, &Notifications::Record, &seen));

    // The removal is found at the first failure; the monitor is given up on a few later.
    bridge_faults::BreakReceiving(true);
    bed->UnplugSilently(0);
    bed->Announce(1, "change");
    EXPECT_EQ(seen.WaitFor(1), Values{-1});
    ASSERT_TRUE(warnings.WaitFor(QStringLiteral("keeps failing: the ports are rescanned")));
    const int failures = bridge_faults::BrokenReceives();
    EXPECT_GT(failures, 1);

    // Rescanning carries on from what was reported.
    ASSERT_TRUE(bed->Plug(2, "1a86", "7523"));
    EXPECT_EQ(seen.WaitFor(2), (Values{-1, 3}));
    bed->UnplugSilently(2);
    EXPECT_EQ(seen.WaitFor(3), (Values{-1, 3, -3}));
    EXPECT_EQ(bridge_faults::BrokenReceives(), failures);  // the monitor is left alone
}

// ---- whole sessions ----

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "umockdev_bridge_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

SampleSpec Spec(int kind, int count) {
    SampleSpec spec;
    spec.kind = kind;
    spec.count = count;
    spec.intervalMinutes = 10;
    spec.start = {2026, 11, 1, 8, 0, 0};
    return spec;
}

void ExpectReadings(const CRecording& got, const SampleSpec& spec) {
    auto expected = NewRecording();
    GenerateSampleRecording(*expected, spec);
    EXPECT_EQ(got.m_id, expected->m_id);
    ASSERT_EQ(got.m_shownCount, spec.count);
    for (int i = 0; i < spec.count; ++i) ASSERT_EQ(got.m_temps[i], expected->m_temps[i]) << i;
}

// Bytes the program wrote to a terminal's master side, without waiting.
QByteArray Written(int master) {
    QByteArray bytes;
    pollfd p{master, POLLIN, 0};
    char buffer[256];
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, int(n));
    }
    return bytes;
}

// The window of the session logic, reduced to its status line.
class StatusWindow final : public SessionWindow {
  public:
    QStringList statuses;
    QString Status() const { return statuses.isEmpty() ? QString() : statuses.back(); }

    void SetStatusText(const QString& text) override { statuses << text; }
    void SetProgress(int) override {}
    void EnableControl(int, bool) override {}
    void ShowControl(int, bool) override {}
    void SetControlText(int, const QString&) override {}
    void RefreshPages() override {}
    void RefreshSummary() override {}
    void RepaintBattery() override {}
    void OpenConfigDialog() override {}
    void OnSessionEvent(const SessionEvent& event) override { events.push_back(event); }

    std::vector<SessionEvent> events;
    std::vector<SessionEvent> Events(SessionEventType type) const {
        std::vector<SessionEvent> of;
        for (const SessionEvent& e : events)
            if (e.type == type) of.push_back(e);
        return of;
    }
};

// Runs the event loop (the window's thread) until done() holds; false after the deadline.
bool RunUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    check.start(5);
    deadline.start(milliseconds);
    loop.exec();
    return done();
}

// The simulator on a terminal it was handed, as the tests below hand it an emulated node's:
// no testbed needed, so this runs everywhere, ThreadSanitizer included.
TEST(SimSerialServerOnATerminal, AnswersThereAndLeavesTheTerminalToItsOwner) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    {
        SimSerialServer server(SimLogger::Generate(Spec(3, 5)));
        QString error;
        ASSERT_TRUE(server.ServeTerminal(master, &error)) << error.toStdString();
        const int slave = ::open(QFile::encodeName(server.SlavePath()).constData(),
                                 O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        const std::uint8_t summary[7] = {wire::kHeadSummary[0],
                                         wire::kHeadSummary[1],
                                         wire::kHeadSummary[2],
                                         wire::kHeadSummary[3],
                                         0,
                                         0,
                                         0};
        ASSERT_EQ(::write(slave, summary, sizeof summary), ssize_t(sizeof summary));
        // The reply echoes the request.
        QByteArray reply;
        pollfd p{slave, POLLIN, 0};
        char buffer[256];
        while (reply.size() < 7 && ::poll(&p, 1, 20000) > 0) {
            const ssize_t n = ::read(slave, buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, int(n));
        }
        EXPECT_EQ(reply.left(7), QByteArray(reinterpret_cast<const char*>(summary), 7));
        server.Stop();
        ::close(slave);
    }
    EXPECT_NE(::fcntl(master, F_GETFD), -1);  // still open: it is the caller's
    ::close(master);
}

TEST_F(UmockdevBridge, SerialSessionRunsOnTheRealHotPlugPath) {
    App();
    LanguageScope language(kLanguageEnglish);
    ASSERT_TRUE(bed->Plug(1, "0403", "6001", true));  // another maker's adapter: never opened
    const SampleSpec spec = Spec(3, 50);
    SimSerialServer logger(SimLogger::Generate(spec));
    {
        auto recording = NewRecording();
        NullCh375 usb;
        auto bridge = MakeSysfsCh341PtDriver();
        StatusWindow window;
        CLoggerWiring wiring(*recording, window, usb, *bridge);
        CLoggerLink& link = wiring.Link();
        CSessionController& controller = wiring.Controller();

        controller.StartupScan();
        EXPECT_EQ(window.Status(), LoadText(0));
        EXPECT_FALSE(link.PortOpen());

        // Plugged in: the arrival is announced, the port opened and the summary read.
        ASSERT_TRUE(bed->Plug(0, "1a86", "7523", true));
        QString error;
        ASSERT_TRUE(logger.ServeTerminal(bed->Master(0), &error)) << error.toStdString();
        ASSERT_TRUE(RunUntil([&] {
            return link.Presence().m_serialPresent && link.PendingCode() == 0;
        })) << window.statuses.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(link.ComPortNumber(), 1);
        EXPECT_EQ(recording->m_kind, 3);

        controller.OnDownload();
        ASSERT_TRUE(controller.Busy());
        ASSERT_TRUE(RunUntil([&] { return !controller.Busy(); }));
        EXPECT_EQ(window.Status(), LoadText(28));
        ExpectReadings(*recording, spec);

        // Pulled out: the removal is announced and the session lets go of the port. (Its
        // descriptor closes when the terminal hangs up, which the testbed's never does.)
        logger.Stop();
        bed->Unplug(0);
        EXPECT_TRUE(RunUntil([&] { return link.ComPortNumber() == 0; }));
        EXPECT_FALSE(link.Presence().m_serialPresent);
        EXPECT_EQ(window.Status(), LoadText(4));
    }
    EXPECT_TRUE(Written(bed->Master(1)).isEmpty());
}

// Two bridges: while the served one downloads, the other arrives or leaves; the download goes
// on with its own logger, and the other port is never written to.
TEST_F(UmockdevBridge, AnotherBridgeComingOrGoingMidDownloadLeavesTheDownloadAlone) {
    App();
    LanguageScope language(kLanguageEnglish);
    SimFaults paced;
    paced.realPace = true;  // long enough to arrive or leave in the middle
    for (const bool arrives : {true, false}) {
        SCOPED_TRACE(arrives ? "the other arrives" : "the other leaves");
        const int k = arrives ? 0 : 2;  // ttyUSB<k> served, ttyUSB<k+1> the other
        const SampleSpec spec = Spec(3, 300);
        SimSerialServer served(SimLogger::Generate(spec), paced);
        SimSerialServer other(SimLogger::Generate(Spec(4, 40)));
        QString error;
        ASSERT_TRUE(bed->Plug(k, "1a86", "7523", true));
        ASSERT_TRUE(served.ServeTerminal(bed->Master(k), &error)) << error.toStdString();
        if (!arrives) {
            ASSERT_TRUE(bed->Plug(k + 1, "1a86", "7523", true));
            ASSERT_TRUE(other.ServeTerminal(bed->Master(k + 1), &error)) << error.toStdString();
        }
        auto recording = NewRecording();
        NullCh375 usb;
        auto bridge = MakeSysfsCh341PtDriver();
        StatusWindow window;
        CLoggerWiring wiring(*recording, window, usb, *bridge);
        CSessionController& controller = wiring.Controller();
        controller.StartupScan();
        ASSERT_TRUE(RunUntil([&] {
            return !window.Events(SessionEventType::kSummaryReady).empty();
        })) << window.statuses.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(wiring.Link().ComPortNumber(), k + 1);
        EXPECT_EQ(controller.OthersAttached(), arrives ? 0 : 1);

        controller.OnDownload();
        ASSERT_TRUE(RunUntil([&] { return recording->m_shownCount > 0; }));
        ASSERT_TRUE(controller.Busy());
        if (arrives) {
            ASSERT_TRUE(bed->Plug(k + 1, "1a86", "7523", true));
            ASSERT_TRUE(other.ServeTerminal(bed->Master(k + 1), &error)) << error.toStdString();
        } else {
            other.Stop();
            bed->Unplug(k + 1);
        }
        ASSERT_TRUE(RunUntil([&] { return controller.OthersAttached() == (arrives ? 1 : 0); }));
        EXPECT_TRUE(controller.Busy());  // still downloading
        ASSERT_TRUE(RunUntil([&] { return !controller.Busy(); }));

        EXPECT_EQ(window.Status(), LoadText(28));
        const auto ends = window.Events(SessionEventType::kDownloadEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].download.outcome, DownloadOutcome::kComplete);
        EXPECT_EQ(ends[0].download.received, spec.count);
        EXPECT_TRUE(window.Events(SessionEventType::kLoggerLeft).empty());
        ExpectReadings(*recording, spec);
        if (arrives) {
            EXPECT_TRUE(Written(bed->Master(k + 1)).isEmpty());
        }
        served.Stop();
        other.Stop();
        bed->Unplug(k);
        if (arrives) bed->Unplug(k + 1);
    }
}

TEST_F(UmockdevBridge, MvlogDownloadFindsTheLoggerOnTheBridgePort) {
    ASSERT_TRUE(bed->Plug(0, "0403", "6001", true));  // COM1 is another maker's
    ASSERT_TRUE(bed->Plug(1, "1a86", "7523", true));
    const SampleSpec spec = Spec(4, 60);
    SimSerialServer logger(SimLogger::Generate(spec));
    QString error;
    ASSERT_TRUE(logger.ServeTerminal(bed->Master(1), &error)) << error.toStdString();

    QTemporaryDir work;
    const QString old = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const MvlogRun run =
        Mvlog({QStringLiteral("download"), QStringLiteral("--lang"), QStringLiteral("en"),
               QStringLiteral("-o"), QStringLiteral("trip")});
    QDir::setCurrent(old);
    logger.Stop();
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(LoadText(28))) << run.err.toStdString();

    auto got = NewRecording();
    ASSERT_TRUE(LoadRecording(*got, work.filePath(QStringLiteral("trip.mvrd"))));
    ExpectReadings(*got, spec);
    EXPECT_TRUE(Written(bed->Master(0)).isEmpty());
}

}  // namespace
