// The session controller on a manual clock: which logger is served, the USB download and poll,
// the serial download with its watchdog, command time-outs and retries, acknowledgements, the
// logger's clock and Calibration Time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "link/records.h"
#include "platform/sim_dir.h"
#include "recording/local_time.h"
#include "session/access_problem.h"
#include "session/calibration.h"
#include "session_harness.h"
#include "sim_server.h"

namespace {

using ::testing::ElementsAre;

// Status-line texts the window must show, compared character for character with the leading space
// included; changing the controller's wording or spacing breaks these comparisons.
const QString kReady = QStringLiteral(" Ready...");
const QString kConnected = QStringLiteral(" Instrument has connected.");
const QString kDisconnecting = QStringLiteral(" Instrument is disconnecting.");
const QString kConnecting = QStringLiteral(" Connecting instrument...");
const QString kDownloading = QStringLiteral(" Downloading data...");
const QString kMalfunctioning = QStringLiteral(" Instrument Malfunctioning...");
const QString kComplete = QStringLiteral(" Data download is complete.");
const QString kCalibrated = QStringLiteral("Time calibration has been completed");
const QString kCalibrationFailed = QStringLiteral("Fail to calibrate time");
const QString kDownloadFailed = QStringLiteral("Fail to download data");
const QString kLinking = QStringLiteral("Linking...");
// The clock and run-state labels emptied: no placeholder character shows where they go.
const QString kBlank;

// Status for a download cut short: kIncomplete(32, 100) reads " Download incomplete: 32 of 100
// readings received before the instrument went."
QString kIncomplete(int received, int expected) {
    return QStringLiteral(
               " Download incomplete: %1 of %2 readings received before the "
               "instrument went.")
        .arg(received)
        .arg(expected);
}

// Values that Enabled and Shown report for a control switched on or off; a control never touched
// reports RecordingWindow::kUntouched instead, as the clock-label test uses.
constexpr int kOn = 1;
constexpr int kOff = 0;

// Keeps only the send times of the given commands, so retry schedules can be matched against exact
// milliseconds of the manual clock.
std::vector<long long> Times(const std::vector<SessionRig::Sent>& sent) {
    std::vector<long long> times;
    for (const auto& s : sent) times.push_back(s.at);
    return times;
}

// Compares the first count temperatures, and the humidities only for the temperature-and-humidity
// kind; ASSERT stops at the first mismatch and the streamed index names that reading.
void ExpectReadings(const CRecording& got, const CRecording& expected, int count) {
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(got.m_temps[i], expected.m_temps[i]) << i;
        if (expected.m_kind == kKindTempHumi) {
            ASSERT_EQ(got.m_humis[i], expected.m_humis[i]) << i;
        }
    }
}

// ---- detection and hot-plug ----

TEST(SessionDetection, TwoUsbLoggersAtStartUpTheFirstIsServedAndTheOtherCounted) {
    // Loggers sit at USB indexes 2 and 5: index 2 is served and the other is counted once in the
    // kOthersChanged event.
    SessionRig rig;
    rig.chip->loggers[2] = MakeLogger(kKindTemp, 10);
    rig.chip->loggers[5] = MakeLogger(kKindTempHumi, 10);
    rig.controller->StartupScan();

    EXPECT_EQ(rig.window.Status(), kConnected);
    EXPECT_EQ(rig.link->UsbIndex(), 2u);
    EXPECT_THAT(rig.window.Places(SessionEventType::kLoggerArrived), ElementsAre("usb:2"));
    ASSERT_FALSE(rig.window.Events(SessionEventType::kOthersChanged).empty());
    EXPECT_EQ(rig.window.Events(SessionEventType::kOthersChanged).back().others, 1);

    rig.scheduler.Pump();  // the logger's thread reads the logger at index 2
    EXPECT_EQ(rig.recording->m_kind, kKindTemp);
    EXPECT_EQ(rig.recording->m_id, SampleIdentity(kKindTemp));
    EXPECT_THAT(rig.window.Places(SessionEventType::kSummaryReady), ElementsAre("usb:2"));
    EXPECT_EQ(rig.window.Enabled(kCtlDownload), kOn);

    // Switching is the user's choice; the other one is then read.
    ASSERT_TRUE(rig.controller->Serve(*rig.controller->Desk().Find("usb:5")));
    // After switching, Pump lets the logger's thread read index 5; its summary event follows the
    // earlier one, so both places appear in order, and the status poll starts with a one-second
    // period.
    rig.scheduler.Pump();
    EXPECT_EQ(rig.link->UsbIndex(), 5u);
    EXPECT_EQ(rig.recording->m_kind, kKindTempHumi);
    EXPECT_TRUE(rig.recording->m_descriptionRead);
    EXPECT_EQ(rig.controller->ConfigAllowed(), 1);
    EXPECT_EQ(rig.scheduler.Period(kTimerUsbStatusPoll), 1000);
    EXPECT_THAT(rig.window.Places(SessionEventType::kSummaryReady), ElementsAre("usb:2", "usb:5"));
}

TEST(SessionDetection, StartUpServesUsbFirstThenTheFirstBridgePort) {
    struct Port {
        int number;
        bool bridge;
    };
    // posted lists the messages that announce a logger as (message, lParam) pairs: -1 for the USB
    // change, the port number for a serial port; servedPort 0 means no port may be opened at all.
    const struct Case {
        const char* what;
        int usbKind;  // a USB logger at index 0 when not 0
        std::vector<Port> ports;
        QString status;
        std::vector<std::pair<int, long long>> posted;
        int servedPort;
        int others;
    } cases[] = {
        {"USB and a bridge port: USB is served, the port counted",
         kKindTempLimits,
         {{3, true}},
         kConnected,
         {{WM_LOGGER_USB_CHANGED, -1}},
         0,
         1},
        {"two bridge ports: the first",
         0,
         {{3, true}, {7, true}},
         kConnected,
         {{WM_LOGGER_SERIAL_PORT, 3}},
         3,
         1},
        {"a port of another chip is never used, not even opened",
         0,
         {{4, false}},
         kReady,
         {},
         0,
         0},
        {"port 256 is never chosen", 0, {{256, true}}, kReady, {}, 0, 0},
        {"nothing attached", 0, {}, kReady, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig rig;
        // The USB logger is placed at index 0 only when a kind is given; every port gets a
        // simulated serial logger, and only ports marked bridge are reported as the bridge chip's.
        if (c.usbKind) rig.chip->loggers[0] = MakeLogger(c.usbKind, 10);
        std::vector<std::unique_ptr<SerialPeer>> peers;
        for (const Port& p : c.ports) {
            peers.push_back(std::make_unique<SerialPeer>(MakeLogger(kKindTempShort, 10)));
            ASSERT_TRUE(peers.back()->Start(rig.dir.path(), p.number));
            if (p.bridge) rig.bridge->bridgePorts.insert(p.number);
        }
        // Every open of a port's terminal is seen: opening toggles its modem lines, which
        // must never happen to a port that is no bridge's.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        std::map<int, int> portOfWatch;
        for (const Port& p : c.ports) {
            // The watch is on the terminal the port's link points to, the file the controller
            // opens; the map turns each watch descriptor back into its port number.
            const QString terminal =
                QFile::symLinkTarget(SimSerialLinkPath(rig.dir.path(), p.number));
            const int wd =
                inotify_add_watch(watch, QFile::encodeName(terminal).constData(), IN_OPEN);
            ASSERT_GE(wd, 0);
            portOfWatch[wd] = p.number;
        }
        rig.controller->StartupScan();
        EXPECT_EQ(rig.window.Status(), c.status);
        // Only the two logger-announcing messages are kept, in posting order, so other traffic
        // from the scan does not disturb the comparison.
        std::vector<std::pair<int, long long>> posted;
        for (const auto& m : rig.scheduler.Posted())
            if (m.message == WM_LOGGER_USB_CHANGED || m.message == WM_LOGGER_SERIAL_PORT)
                posted.emplace_back(m.message, m.l);
        EXPECT_EQ(posted, c.posted);
        // The scan checks 255 port names in every case, whatever is attached; the case with port
        // 256 shows that number lies outside them.
        EXPECT_EQ(rig.bridge->nameChecks, 255);
        EXPECT_EQ(rig.controller->OthersAttached(), c.others);

        // Pump runs the posted messages; only then is the chosen port opened, and its serial
        // presence arrives with the logger's reply, which RunUntil waits for.
        rig.scheduler.Pump();
        EXPECT_EQ(rig.link->PortOpen(), c.servedPort != 0);
        if (c.servedPort) {
            EXPECT_EQ(rig.link->PortNumber(), c.servedPort);
            EXPECT_TRUE(
                rig.scheduler.RunUntil([&] { return rig.Presence().m_serialPresent != 0; }));
            EXPECT_THAT(rig.window.statuses, ElementsAre(kConnected, kLinking, kConnected));
        }
        if (c.usbKind) {
            EXPECT_EQ(rig.recording->m_kind, c.usbKind);
        }
        std::set<int> opened;
        alignas(inotify_event) char events[4096];
        // The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop
        // ends; each event is a header followed by e->len name bytes, which is how far at moves.
        for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                opened.insert(portOfWatch[e->wd]);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        close(watch);
        // Exactly the served port's terminal was opened; with servedPort 0 none may have been
        // opened.
        for (const Port& p : c.ports) {
            EXPECT_EQ(opened.count(p.number) > 0, p.number == c.servedPort) << "COM" << p.number;
        }
    }
}

TEST(SessionDetection, UsbArrivalPollAndRemoval) {
    SessionRig rig;
    rig.controller->StartupScan();
    EXPECT_EQ(rig.window.Status(), kReady);
    // The handler tells arrival from removal by the flag: it must be set when the news is posted.
    std::vector<int> flagWhenPosted;
    // onPost runs at the moment a message is posted, so it records the presence flag as it was
    // then, not when the handler later runs.
    rig.scheduler.onPost = [&](int message) {
        if (message == WM_LOGGER_USB_CHANGED)
            flagWhenPosted.push_back(rig.Presence().m_usbPresent.load());
    };

    auto logger = MakeLogger(kKindTempLimits, 50);
    // The battery level set here reaches the recording through the first status poll, checked a
    // second after arrival.
    logger->SetBattery(4);
    rig.chip->Plug(0, logger);
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Status(), kConnected);
    EXPECT_EQ(rig.recording->m_kind, kKindTempLimits);
    EXPECT_EQ(rig.recording->m_count, 50);
    EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOn);
    // A USB logger leaves the clock and run-state labels blank.
    EXPECT_EQ(rig.window.texts[kCtlLoggerClock], kBlank);
    EXPECT_EQ(rig.window.texts[kCtlLoggerState], kBlank);

    // The status poll: first after a second, then every five.
    rig.scheduler.Advance(1000);
    EXPECT_EQ(rig.recording->m_batteryLevel, 4);
    EXPECT_EQ(rig.scheduler.Period(kTimerUsbStatusPoll), 5000);

    // Another event code only blanks the two labels.
    rig.window.texts.clear();
    const int changes = rig.scheduler.PostedCount(WM_LOGGER_USB_CHANGED);
    rig.chip->Notify(7);
    rig.scheduler.Pump();
    EXPECT_EQ(rig.scheduler.PostedCount(WM_LOGGER_USB_CHANGED), changes);
    ASSERT_TRUE(rig.window.texts.contains(kCtlLoggerClock));
    EXPECT_EQ(rig.window.texts[kCtlLoggerClock], kBlank);
    EXPECT_EQ(rig.Presence().m_usbPresent, 1);

    // Removal keeps the recording in memory, so Print stays on while Download and Start Setting,
    // which need a logger, go off.
    rig.chip->Pull(0);
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Status(), kDisconnecting);
    EXPECT_EQ(rig.window.Enabled(kCtlDownload), kOff);  // nothing to download from
    EXPECT_EQ(rig.window.Enabled(kCtlPrint), kOn);
    EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOff);
    EXPECT_EQ(rig.recording->m_count, 50);  // the recording in memory stays
    // The next poll time passes with the poll timer disarmed and the battery level cleared to 0.
    rig.scheduler.Advance(5000);
    EXPECT_FALSE(rig.scheduler.Armed(kTimerUsbStatusPoll));
    EXPECT_EQ(rig.recording->m_batteryLevel, 0);

    EXPECT_THAT(flagWhenPosted, ElementsAre(1, 0));
}

// A logger that is there but not this user's to open is named with the fix, at start-up and
// on arrival, instead of "no logger" or an empty status line.
TEST(SessionDetection, LoggerThisUserMayNotOpenIsNamedWithTheFix) {
    SessionRig rig;
    // deniedNodes makes the simulated chip refuse index 0 at that node, so the logger is attached
    // but cannot be opened: presence stays 0 and Download is not offered.
    rig.chip->loggers[0] = MakeLogger(kKindTemp, 10);
    rig.chip->deniedNodes[0] = "/dev/bus/usb/001/005";
    // The text as the system's facts choose it (the cases are tested below).
    const QString usbDenied = UsbAccessProblem(QStringLiteral("/dev/bus/usb/001/005"));
    rig.controller->StartupScan();
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Status(), usbDenied);
    EXPECT_EQ(rig.Presence().m_usbPresent, 0);
    EXPECT_NE(rig.window.Enabled(kCtlDownload), kOn);

    // Pulling and plugging the same logger in again repeats the refusal on arrival: the same text,
    // and the link never opens.
    auto logger = rig.chip->loggers[0];
    rig.chip->Pull(0);
    rig.scheduler.Pump();
    rig.chip->Plug(0, logger);
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Status(), usbDenied);
    EXPECT_FALSE(rig.link->IsOpen());

    // Once allowed (the rule installed, the logger plugged in again) it is served.
    rig.chip->deniedNodes.clear();
    rig.chip->Pull(0);
    rig.scheduler.Pump();
    rig.chip->Plug(0, logger);
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Status(), kConnected);
    EXPECT_EQ(rig.recording->m_count, 10);

    // A serial port says so only when permission is what is lacking.
    const QString port = SerialDevicePath(3);
    EXPECT_EQ(SerialAccessProblem(3, Status(StatusCode::kIoError, EACCES)),
              QStringLiteral(" Port %1 of the instrument cannot be opened: permission denied. "
                             "Add this user to the dialout group and log in again.")
                  .arg(port));
    EXPECT_TRUE(SerialAccessProblem(3, Status(StatusCode::kNoDevice, ENOENT)).isEmpty());
    EXPECT_TRUE(SerialAccessProblem(3, Status(StatusCode::kIoError, EBUSY)).isEmpty());
}

// A serial adapter whose port is missing (brltty claimed it, no ch341 driver) is named with the
// fix, at start-up and when it turns up, instead of silence.
TEST(SessionDetection, AdapterWithoutASerialPortIsNamedWithTheFix) {
    SessionRig rig;
    // portless makes the bridge report an adapter at 1-3 without a serial port; the scan turns it
    // into one access-problem event whose node is "usb:1-3" and puts its text on the status line.
    rig.bridge->portless = {"1-3"};
    rig.controller->StartupScan();
    const QString text = BridgeWithoutPortProblem(QStringLiteral("usb:1-3"));
    EXPECT_TRUE(text.contains(QStringLiteral("brltty")));
    EXPECT_TRUE(text.contains(QStringLiteral("modprobe ch341")));
    EXPECT_EQ(rig.window.Status(), text);
    ASSERT_EQ(rig.window.Events(SessionEventType::kAccessProblem).size(), 1u);
    EXPECT_EQ(rig.window.Events(SessionEventType::kAccessProblem)[0].access.node,
              QStringLiteral("usb:1-3"));

    // Once a second such adapter appears and the bridge notifies, the status names usb:1-5, the
    // one added since the scan.
    rig.bridge->portless = {"1-3", "1-5"};
    rig.bridge->Notify(0);
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Status(), BridgeWithoutPortProblem(QStringLiteral("usb:1-5")));
}

// Which fix the text names: the rule while it is missing; with the rule, the plugdev group for
// a user not at the seat it grants (ssh, cron, a service); else plugging in again.
TEST(SessionDetection, UsbPermissionTextNamesTheCase) {
    // The texts are matched in English, so the language is fixed for the test.
    LanguageScope language(kLanguageEnglish);
    const QString node = QStringLiteral("/dev/bus/usb/001/005");
    // With the first fact false the text names the udev rule whatever the other two are; with it
    // true, both others false give the seat and plugdev text, and either of them true gives
    // plugging in again.
    const struct {
        UsbAccessFacts facts;
        const char* fix;
    } cases[] = {
        {{false, false, false}, "install the udev rule 70-molvane-loggers.rules"},
        {{false, true, true}, "install the udev rule 70-molvane-loggers.rules"},
        {{true, false, false}, "not logged in at the computer's seat"},
        {{true, true, false}, "plug it in again so that the installed udev rule applies"},
        {{true, false, true}, "plug it in again so that the installed udev rule applies"},
    };
    for (const auto& c : cases) {
        const QString text = UsbAccessProblem(node, c.facts);
        EXPECT_TRUE(text.contains(QLatin1String(c.fix))) << text.toStdString();
        EXPECT_TRUE(text.contains(node));
    }
    EXPECT_TRUE(UsbAccessProblem(node, {true, false, false}).contains(QLatin1String("plugdev")));
}

// Both chips as their simulator backends see them: the loggers come and go as sockets and
// terminal links in the folder.
TEST(SessionDetection, AnotherLoggerComingOrGoingLeavesTheServedOneAlone) {
    // With Chips::kSimulated the loggers are sockets and terminal links in the rig's folder that
    // show up asynchronously, so each change is awaited with RunUntil rather than a single Pump.
    SessionRig rig(Chips::kSimulated);
    rig.controller->StartupScan();
    EXPECT_EQ(rig.window.Status(), kReady);

    SimUsbServer usb(MakeLogger(kKindTempLimits, 40));
    ASSERT_TRUE(usb.Start(rig.dir.path(), 0));
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.recording->m_kind == kKindTempLimits; }));
    EXPECT_EQ(rig.window.Status(), kConnected);

    // A serial logger arriving is counted, not served.
    SimSerialServer serial(MakeLogger(kKindTempShort, 30));
    ASSERT_TRUE(serial.Start(rig.dir.path(), 2));
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.controller->OthersAttached() == 1; }));
    EXPECT_EQ(rig.Presence().m_usbPresent, 1);
    EXPECT_FALSE(rig.link->PortOpen());
    EXPECT_EQ(rig.recording->m_kind, kKindTempLimits);
    EXPECT_EQ(rig.controller->Served()->place, QStringLiteral("usb:0"));

    // The served one leaving is told, and the next attached is served.
    usb.Stop();
    // Serial presence is the sign that the serial logger is now served; the recording in memory is
    // replaced by its summary.
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.Presence().m_serialPresent != 0; }));
    EXPECT_THAT(rig.window.Places(SessionEventType::kLoggerLeft), ElementsAre("usb:0"));
    EXPECT_TRUE(rig.window.statuses.contains(kDisconnecting));
    EXPECT_EQ(rig.recording->m_kind, kKindTempShort);
    EXPECT_EQ(rig.controller->Served()->place, QStringLiteral("serial:COM2"));
    EXPECT_EQ(rig.controller->OthersAttached(), 0);
}

// ---- USB download ----

TEST(SessionUsb, DownloadReadsOneBlockPerStep) {
    // The read is split into blocks of at most 32 bytes: 20 temperature readings are 40 bytes (32
    // + 8), 20 temperature-and-humidity readings 80 bytes (32 + 32 + 16); with no readings one
    // empty block is asked.
    const struct Case {
        int kind;
        int count;
        std::vector<std::pair<unsigned, int>> blocks;  // byte address, byte count
        // Each progress list ends with 0, the bar reset after completion; the other positions fit
        // 5 + 195 × shown / count, truncated: 16 of 20 gives 161, 8 of 20 gives 83.
        std::vector<int> progress;
    } cases[] = {
        {kKindTemp, 20, {{0, 32}, {32, 8}}, {161, 200, 0}},
        {kKindTempHumi, 20, {{0, 32}, {32, 32}, {64, 16}}, {83, 161, 200, 0}},
        {kKindTemp, 0, {{0, 0}}, {0, 0}},  // asks for nothing and completes at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", " << c.count << " readings");
        SessionRig rig;
        std::unique_ptr<CRecording> expected = NewRecording();
        rig.chip->loggers[0] = MakeLogger(c.kind, c.count, expected.get());
        rig.controller->StartupScan();
        rig.scheduler.Pump();
        // Frames and statuses from the arrival are cleared so that only the download's own are
        // checked.
        rig.chip->frames.clear();
        rig.window.statuses.clear();

        rig.controller->OnDownload();

        rig.scheduler.Pump();
        EXPECT_THAT(rig.window.statuses, ElementsAre(kConnecting, kDownloading));
        EXPECT_TRUE(rig.controller->Busy());
        for (const int id : {kCtlDownload, kCtlPrint, kCtlOpen, kCtlSave})
            EXPECT_EQ(rig.window.Enabled(id), kOff) << id;
        // The step timer asks one block every 50 ms, so after each tick the number of requests
        // equals the step number.
        for (std::size_t step = 1; step <= c.blocks.size(); ++step) {
            rig.scheduler.Advance(50);
            EXPECT_EQ(rig.chip->BlockRequests().size(), step);
        }
        EXPECT_EQ(rig.chip->BlockRequests(), c.blocks);
        EXPECT_EQ(rig.window.Status(), kComplete);
        EXPECT_EQ(rig.window.progress, c.progress);
        EXPECT_EQ(rig.recording->m_shownCount, c.count);
        ExpectReadings(*rig.recording, *expected, c.count);
        EXPECT_FALSE(rig.controller->Busy());
        EXPECT_FALSE(rig.scheduler.Armed(kTimerUsbDownloadStep));
        // When done, every control is on again, Start Setting included, since the controller is no
        // longer busy.
        for (const int id : {kCtlDownload, kCtlPrint, kCtlOpen, kCtlSave, kCtlStartSetting})
            EXPECT_EQ(rig.window.Enabled(id), kOn) << id;
    }
}

// The description a download reads is the one the pages show, not the one read on arrival.
TEST(SessionUsb, DownloadShowsTheDescriptionItRead) {
    SessionRig rig;
    // The logger's description is changed after the arrival read it, so only a fresh read during
    // the download can produce the new text.
    auto logger = MakeLogger(kKindTempHumi, 20);
    logger->SetDescription("Before");
    rig.chip->loggers[0] = logger;
    rig.controller->StartupScan();
    rig.scheduler.Pump();
    ASSERT_EQ(rig.recording->m_description.trimmed(), QStringLiteral("Before"));
    logger->SetDescription("After, set with Start");
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    // Steps of 50 ms run until the controller is no longer busy, at most 20, ample for 80 bytes in
    // 32-byte blocks.
    for (int i = 0; i < 20 && rig.controller->Busy(); ++i) rig.scheduler.Advance(50);
    EXPECT_EQ(rig.window.Status(), kComplete);
    EXPECT_EQ(rig.recording->m_description.trimmed(), QStringLiteral("After, set with Start"));
    EXPECT_TRUE(rig.recording->m_present & kPresentDescription);
}

TEST(SessionUsb, BlockThatFailsIsAskedAgainAtItsAddress) {
    // A failing block costs one 50 ms step per failure and is then read again at the same address
    // and length: two failures give three requests at 32 or at 0, four failures give five at 64.
    const struct Case {
        int kind;
        int count;
        unsigned failingAddress;
        int failures;
        std::vector<std::pair<unsigned, int>> blocks;  // byte address, byte count
    } cases[] = {
        {kKindTemp, 40, 32, 2, {{0, 32}, {32, 32}, {32, 32}, {32, 32}, {64, 16}}},
        {kKindTempHumi, 20, 0, 2, {{0, 32}, {0, 32}, {0, 32}, {32, 32}, {64, 16}}},
        {kKindTemp,
         40,
         64,
         4,
         {{0, 32}, {32, 32}, {64, 16}, {64, 16}, {64, 16}, {64, 16}, {64, 16}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", block at " << c.failingAddress);
        SessionRig rig;
        std::unique_ptr<CRecording> expected = NewRecording();
        rig.chip->loggers[0] = MakeLogger(c.kind, c.count, expected.get());
        rig.controller->StartupScan();
        rig.scheduler.Pump();
        rig.chip->frames.clear();
        rig.chip->failingBlockReads[c.failingAddress] = c.failures;

        rig.controller->OnDownload();

        rig.scheduler.Pump();
        rig.scheduler.Advance(8 * 50);  // one step per block, a retry at each step after
        EXPECT_EQ(rig.chip->BlockRequests(), c.blocks);
        EXPECT_EQ(rig.window.Status(), kComplete);
        EXPECT_EQ(rig.recording->m_shownCount, c.count);
        ExpectReadings(*rig.recording, *expected, c.count);
        EXPECT_FALSE(rig.controller->Busy());
    }
}

TEST(SessionUsb, LoggerPulledOutMidDownloadKeepsTheReadings) {
    SessionRig rig;
    // 100 readings of this kind are 200 bytes; two 50 ms steps read two 32-byte blocks, 32
    // readings.
    std::unique_ptr<CRecording> expected = NewRecording();
    rig.chip->loggers[0] = MakeLogger(kKindTemp, 100, expected.get());
    rig.controller->StartupScan();
    rig.scheduler.Pump();
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    rig.scheduler.Advance(100);
    ASSERT_EQ(rig.recording->m_shownCount, 32);

    const int repaints = rig.window.batteryRepaints;
    const int refreshes = rig.window.pageRefreshes;
    rig.chip->Pull(0);
    rig.scheduler.Advance(50);
    // The removal ends the download at once: no block is asked of a logger that is gone.
    EXPECT_EQ(rig.chip->BlockRequests().size(), 2u);
    // The last two statuses are the removal and the incomplete report naming 32 of the 100
    // readings; the progress bar is reset to 0.
    EXPECT_THAT(rig.window.statuses.mid(rig.window.statuses.size() - 2),
                ElementsAre(kDisconnecting, kIncomplete(32, 100)));
    EXPECT_EQ(rig.window.progress.back(), 0);
    // What arrived stays, shown and saved as a recording of that many readings.
    EXPECT_EQ(rig.recording->m_shownCount, 32);
    // The recording is cut to the 32 readings received: the count and its text become 32, and the
    // times are rebuilt, so entry 31 is the start plus 31 intervals of 600 s.
    EXPECT_EQ(rig.recording->m_count, 32);
    EXPECT_EQ(rig.recording->m_countText, QStringLiteral("32"));
    EXPECT_EQ(rig.recording->m_times[31], rig.recording->m_startTime + 31 * 10 * 60);
    EXPECT_TRUE(rig.recording->m_dataState & kDataReadings);
    ExpectReadings(*rig.recording, *expected, 32);
    // The summary describes those readings: the last one's time, their maximum, minimum and
    // average, not the logger's figures for all it held.
    EXPECT_EQ(rig.recording->m_stopTime, rig.recording->m_times[31]);
    LocalFields last;
    ASSERT_TRUE(BreakDownLocalTime(rig.recording->m_times[31], last));
    // The stop text is the last reading's local time as year-month-day, two spaces, then
    // zero-padded hours and minutes.
    EXPECT_EQ(rig.recording->m_stopText,
              QString::asprintf("%d-%d-%d  %.2d:%.2d", last.year, last.month, last.day, last.hour,
                                last.minute));
    const float* t = expected->m_temps.get();
    EXPECT_EQ(rig.recording->m_tempMax, *std::max_element(t, t + 32));
    EXPECT_EQ(rig.recording->m_tempMin, *std::min_element(t, t + 32));
    double sum = 0;
    for (int i = 0; i < 32; ++i) sum += t[i];
    EXPECT_FLOAT_EQ(rig.recording->m_tempAvg, float(sum / 32));
    EXPECT_GT(rig.window.pageRefreshes, refreshes);
    EXPECT_GT(rig.window.batteryRepaints, repaints);
    EXPECT_FALSE(rig.controller->Busy());
    EXPECT_FALSE(rig.scheduler.Armed(kTimerUsbDownloadStep));
    // Download stays off because no logger is left, while Print, Open and Save work on the
    // readings kept.
    EXPECT_EQ(rig.window.Enabled(kCtlDownload), kOff);
    for (const int id : {kCtlPrint, kCtlOpen, kCtlSave}) EXPECT_EQ(rig.window.Enabled(id), kOn);

    // A logger arriving makes Download possible again.
    rig.chip->Plug(0, MakeLogger(kKindTemp, 10));
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Enabled(kCtlDownload), kOn);
}

TEST(SessionSerial, LoggerPulledOutMidDownloadKeepsTheReadings) {
    SessionRig rig;
    std::unique_ptr<CRecording> expected = NewRecording();
    auto peer = std::make_unique<SerialPeer>(MakeLogger(kKindTempLimits, 300, expected.get()));
    ASSERT_TRUE(peer->Start(rig.dir.path(), 2));
    ASSERT_TRUE(rig.ConnectSerial(2));
    // The peer sends 3 data frames of 32 readings and then nothing, so the download holds 96 of
    // 300 when the logger goes.
    peer->frameBudget = 3;
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    rig.scheduler.Advance(1000);
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.recording->m_shownCount == 96; }));

    peer->Stop();
    // After the peer stops, the bridge notification reports the port gone; the status says so at
    // once, but the download itself is ended by its watchdog.
    rig.bridge->Notify(-2);
    rig.scheduler.Pump();
    EXPECT_EQ(rig.window.Status(), kDisconnecting);
    rig.scheduler.Advance(1000);  // the watchdog's next tick ends the download
    EXPECT_EQ(rig.window.Status(), kIncomplete(96, 300));
    EXPECT_EQ(rig.recording->m_count, 96);
    ExpectReadings(*rig.recording, *expected, 96);
    EXPECT_FALSE(rig.controller->Busy());
    EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialDownload));
    EXPECT_EQ(rig.window.Enabled(kCtlDownload), kOff);
    for (const int id : {kCtlPrint, kCtlOpen, kCtlSave}) EXPECT_EQ(rig.window.Enabled(id), kOn);
    // Its watchdog has nothing left to do.
    rig.scheduler.Advance(10000);
    EXPECT_EQ(rig.window.Status(), kIncomplete(96, 300));
}

TEST(SessionUsb, DownloadWithoutAReachableLoggerDoesNothing) {
    SessionRig rig;
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    // The flag alone is not enough: without an open link the download sets no status and arms no
    // timer.
    rig.Presence().m_usbPresent = 1;  // reported, but the link does not open
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    rig.scheduler.Advance(1000);
    EXPECT_TRUE(rig.window.statuses.isEmpty());
    EXPECT_TRUE(rig.scheduler.arms.empty());
    EXPECT_FALSE(rig.controller->Busy());
}

TEST(SessionProgress, PositionFollowsTheShownReadings) {
    const struct Case {
        int count, shown;
        long long lParam;
        int position;
    } cases[] = {
        {20, 0, -1, 5}, {20, 10, -1, 102}, {20, 20, -1, 200}, {20, 20, 0, 0}, {0, 0, -1, 0},
    };
    // One rig serves every case, since only the progress handler runs. With lParam -1 the position
    // fits 5 + 195 × shown / count, truncated (10 of 20 gives 102); lParam 0 or a count of 0 gives
    // 0.
    SessionRig rig;
    for (const Case& c : cases) {
        rig.recording->m_count = c.count;
        rig.recording->m_shownCount = c.shown;
        rig.controller->OnMessage(WM_LOGGER_PROGRESS, 0, c.lParam);
        EXPECT_EQ(rig.window.progress.back(), c.position) << c.shown << " of " << c.count;
    }
}

TEST(SessionUsb, CalibrationTimeWritesTheClockRecord) {
    const LocalFields now{2026, 3, 4, 5, 6, 7};
    const struct Case {
        QString id;
        bool reachable;
        int model;  // byte 25 of the record; 0: nothing is written
        QString status;
    } cases[] = {
        {QStringLiteral("U2500012345"), true, 5, kCalibrated},
        {QStringLiteral("U5000012345"), true, 10, kCalibrated},
        {QStringLiteral("U9900012345"), true, 20, kCalibrated},
        {QStringLiteral("UTH00012345"), true, 0, QString()},
        {QStringLiteral("D2500012345"), true, 5, kCalibrated},
        {QStringLiteral("D1200012345"), true, 0, QString()},
        {QStringLiteral("U2500012345"), false, 5, kCalibrationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString() + (c.reachable ? "" : ", unreachable"));
        SessionRig rig;
        rig.chip->loggers[0] = MakeLogger(KindFromIdentity(c.id), 10, nullptr, c.id);
        rig.controller->StartupScan();
        rig.scheduler.Pump();
        ASSERT_EQ(rig.recording->m_id, c.id);
        // Offered for the kind that takes its clock this way, on a logger that holds no
        // recording, and only where it writes a record: no button that does nothing.
        const bool offered = KindInfo(rig.recording->m_kind).calibrationButton && c.model != 0 &&
                             !rig.recording->m_stopped;
        EXPECT_EQ(rig.window.Enabled(kCtlCalibrate), offered ? kOn : kOff);
        if (!c.reachable) rig.chip->loggers[0] = nullptr;  // gone without notice
        // m_now is replaced so the written clock is this fixed time instead of the wall clock.
        rig.controller->m_now = [&] { return MakeLocalTime(now); };
        rig.chip->frames.clear();
        const QStringList before = rig.window.statuses;
        const int changes = rig.scheduler.PostedCount(WM_LOGGER_USB_CHANGED);

        rig.controller->OnCalibrateTime();

        rig.scheduler.Pump();
        // Where nothing is written, the command sends no frame, leaves the status as it was and
        // posts no re-read.
        if (c.model == 0) {
            EXPECT_TRUE(rig.chip->frames.empty());
            EXPECT_EQ(rig.window.statuses, before);
            EXPECT_EQ(rig.scheduler.PostedCount(WM_LOGGER_USB_CHANGED), changes);
            continue;
        }
        EXPECT_EQ(rig.window.Status(), c.status);
        // Read again after a good write.
        EXPECT_EQ(rig.scheduler.PostedCount(WM_LOGGER_USB_CHANGED), changes + int(c.reachable));
        if (!c.reachable) continue;
        // The clock record first; the summary read anew after it follows.
        ASSERT_GE(rig.chip->frames.size(), 1u);
        const Bytes& record = rig.chip->frames.front();
        ASSERT_EQ(record.size(), 26u);
        // The record is 26 bytes: bytes 7 to 17 carry the 11-character identity, and bytes 18 to
        // 25 hold the fixed time with its fields reversed (second 7, then 6, 5, 4, 3, the year as
        // 26 and 20) and last the model.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(&record[7]), 11), c.id.toLatin1());
        EXPECT_EQ(Bytes(record.begin() + 18, record.end()),
                  (Bytes{7, 6, 5, 4, 3, 26, 20, std::uint8_t(c.model)}));
    }
}

// Why Calibration Time is off where the window cannot show it.
TEST(SessionCalibration, ReasonByKindIdentityAndLine) {
    const struct {
        int kind;
        const char* id;
        bool usb;
        CalibrationOff reason;
    } cases[] = {
        {kKindTempHumi, "UTH00012345", true, CalibrationOff::kSetWithStart},
        {kKindTempHumi, "UTH00012345", false, CalibrationOff::kSetWithStart},
        {kKindTempLimits, "T0000012345", true, CalibrationOff::kSetWithStart},
        {kKindTemp, "U2500012345", true, CalibrationOff::kSetWithStart},
        {kKindTempShort, "D1200012345", true, CalibrationOff::kNoClockRecord},
        {kKindTempShort, "D2500012345", true, CalibrationOff::kNoReason},
        {kKindTempShort, "D1200012345", false, CalibrationOff::kNoReason},
        {kKindNone, "", true, CalibrationOff::kNoReason},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalibrationOffReason(c.kind, QLatin1String(c.id), c.usb), c.reason)
            << c.kind << " " << c.id << " " << c.usb;
}

// ---- serial ----

TEST(SessionSerial, ConnectionAndIdlePollOfTheLoggersClock) {
    SessionRig rig;
    // Connecting over serial shows Connected, Linking..., Connected and asks for the summary, then
    // the description; the idle poll starts at 500 ms and then runs every 4500 ms.
    SerialPeer peer(MakeLogger(kKindTempLimits, 40));
    ASSERT_TRUE(peer.Start(rig.dir.path(), 3));
    ASSERT_TRUE(rig.ConnectSerial(3));
    EXPECT_THAT(rig.window.statuses, ElementsAre(kConnected, kLinking, kConnected));
    EXPECT_THAT(peer.Names(), ElementsAre("summary", "description"));
    EXPECT_EQ(rig.recording->m_kind, kKindTempLimits);
    EXPECT_EQ(rig.controller->ConfigAllowed(), 1);
    EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOn);
    EXPECT_EQ(rig.scheduler.Period(kTimerSerialIdlePoll), 500);

    rig.scheduler.Advance(500);
    EXPECT_EQ(rig.scheduler.Period(kTimerSerialIdlePoll), 4500);
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.window.Shown(kCtlLoggerClock) == kOn; }));
    // The logger's clock text is date, time and 20 trailing spaces, the same padding
    // LoggerClockLabels expects.
    const QRegularExpression clock(
        QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d\\d:\\d\\d:\\d\\d {20}$"));
    EXPECT_TRUE(clock.match(rig.window.texts[kCtlLoggerClock]).hasMatch())
        << rig.window.texts[kCtlLoggerClock].toStdString();
    EXPECT_EQ(rig.window.texts[kCtlLoggerState], QStringLiteral("Instrument has been activate"));
    EXPECT_EQ(rig.scheduler.PostedToConfig().size(), 1u);  // an open dialog hears the clock too

    rig.scheduler.Advance(4500);
    // The second status poll comes one period later; RunUntil waits for the peer to hear it.
    EXPECT_TRUE(rig.scheduler.RunUntil([&] { return peer.Count("statusPoll") == 2; }));
}

// A port another program holds (its lock on the terminal, as our own window or mvlog takes it)
// is named in use, tried again every half second, and taken once let go; held for good, the
// connection fails after 15 s with the reason.
TEST(SessionSerial, PortHeldByAnotherProgramIsTriedAgainFor15Seconds) {
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "let go after a second" : "held for good");
        SessionRig rig;
        SerialPeer peer(MakeLogger(kKindTempLimits, 40));
        ASSERT_TRUE(peer.Start(rig.dir.path(), 3));
        const QByteArray terminal =
            QFile::encodeName(QFile::symLinkTarget(SimSerialLinkPath(rig.dir.path(), 3)));
        // Another open of the terminal takes an exclusive flock on it, the lock the controller is
        // expected to respect.
        const int holder = ::open(terminal.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        rig.bridge->bridgePorts.insert(3);
        rig.controller->StartupScan();
        rig.scheduler.Pump();
        // The in-use text is built from the same status code the controller meets, and a single
        // access-problem event is recorded at start-up.
        const QString inUse = SerialAccessProblem(3, Status(StatusCode::kInUse));
        EXPECT_TRUE(inUse.contains(QStringLiteral("in use by another program")));
        EXPECT_EQ(rig.window.Status(), inUse);
        ASSERT_EQ(rig.window.Events(SessionEventType::kAccessProblem).size(), 1u);
        EXPECT_FALSE(rig.link->PortOpen());
        // Through the first second the port stays closed and no command has ended, the attempts
        // going on every 500 ms.
        rig.scheduler.Advance(1000);
        EXPECT_FALSE(rig.link->PortOpen());
        EXPECT_TRUE(rig.window.Events(SessionEventType::kCommandEnded).empty());
        if (released) {
            ::close(holder);
            // Half a second after the lock is released, the next attempt opens the port.
            rig.scheduler.Advance(500);
            EXPECT_TRUE(rig.link->PortOpen());
            EXPECT_TRUE(
                rig.scheduler.RunUntil([&] { return rig.Presence().m_serialPresent != 0; }));
            continue;
        }
        // Held for good, the connect command ends once with kInUse after 15 s, and the retry timer
        // is no longer armed.
        rig.scheduler.Advance(15000);
        const auto ends = rig.window.Events(SessionEventType::kCommandEnded);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].command.command, LoggerCommandKind::kConnect);
        EXPECT_EQ(ends[0].command.reason.code(), StatusCode::kInUse);
        EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialOpenRetry));
        ::close(holder);
    }
}

TEST(SessionSerial, LoggerClockLabels) {
    const time64 clock = MakeLocalTime(LocalFields{2026, 3, 4, 5, 6, 7});
    // The expected clock text: year, unpadded month and day, zero-padded time, then 20 spaces.
    const QString clockText = QStringLiteral("2026-3-4 05:06:07") + QString(20, QLatin1Char(' '));
    const struct Case {
        time64 clock;
        bool stateRead;  // the reply carried the run state
        int runState;
        int clockShown, stateShown;
        QString stateText;
    } cases[] = {
        {0, true, 1, kOff, kOff, QString()},
        {clock, true, 1, kOn, kOn, QStringLiteral("Instrument has been activate")},
        {clock, true, 2, kOn, kOn, QStringLiteral("Activate will be delay")},
        {clock, true, 0, kOn, kOn, QStringLiteral("Instrument has been unactivated")},
        {clock, false, 1, kOn, RecordingWindow::kUntouched, QString()},
    };
    for (const Case& c : cases) {
        SessionRig rig;
        rig.recording->m_loggerClock = c.clock;
        rig.recording->m_runState = c.runState;
        // The present flag marks that the reply carried the run state; the handler clears it after
        // use, as checked below.
        if (c.stateRead) rig.recording->m_present |= kPresentLoggerClock;
        rig.controller->OnMessage(WM_LOGGER_CLOCK, 1, 0);
        EXPECT_EQ(rig.window.Shown(kCtlLoggerClock), c.clockShown);
        EXPECT_EQ(rig.window.Shown(kCtlLoggerState), c.stateShown);
        if (c.clock) {
            EXPECT_EQ(rig.window.texts[kCtlLoggerClock], clockText);
        }
        EXPECT_EQ(rig.window.texts[kCtlLoggerState], c.stateText);
        if (c.clock) {
            EXPECT_FALSE(rig.recording->m_present & kPresentLoggerClock);
        }
    }
}

TEST(SessionSerial, UnansweredCommandIsRepeatedThreeTimesThenAbandoned) {
    // Code 1 is the summary request, made unanswerable before the scan; code 8 is the set-clock
    // command, silenced after connecting. Each is sent at t0 and every 5 s after, four times in
    // all, and abandoned at 20 s.
    const struct Case {
        const char* what;
        int code;
        const char* command;
        QString status;
    } cases[] = {
        {"summary request of a logger that never answers", 1, "summary", kMalfunctioning},
        {"set clock of a logger that fell silent", 8, "setClock", kCalibrationFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig rig;
        SerialPeer peer(MakeLogger(kKindTempShort, 30));
        ASSERT_TRUE(peer.Start(rig.dir.path(), 1));
        if (c.code == 1) {
            peer.silent = true;
            rig.bridge->bridgePorts.insert(1);
            rig.controller->StartupScan();
            rig.scheduler.Pump();
        } else {
            ASSERT_TRUE(rig.ConnectSerial(1));
            peer.silent = true;
            rig.controller->OnCalibrateTime();
            rig.scheduler.Pump();
        }
        const long long t0 = rig.scheduler.Now();
        const QString waiting = rig.window.Status();

        // At 19999 ms the four sends are done but the status still shows the wait; one more
        // millisecond ends the command.
        rig.scheduler.Advance(19999);
        EXPECT_THAT(Times(rig.SentSince(t0, c.code)),
                    ElementsAre(t0, t0 + 5000, t0 + 10000, t0 + 15000));
        EXPECT_EQ(rig.window.Status(), waiting);

        rig.scheduler.Advance(1);
        EXPECT_EQ(rig.window.Status(), c.status);
        EXPECT_EQ(rig.window.progress.back(), 0);
        // Abandoning clears the pending code and the command timer and resets the progress bar.
        EXPECT_EQ(rig.link->PendingCode(), 0);
        EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialCommand));
        EXPECT_TRUE(rig.scheduler.RunUntil([&] { return peer.Count(c.command) == 4; }));
    }
}

TEST(SessionSerial, SetClockAcknowledged) {
    SessionRig rig;
    SerialPeer peer(MakeLogger(kKindTempShort, 30));
    ASSERT_TRUE(peer.Start(rig.dir.path(), 1));
    ASSERT_TRUE(rig.ConnectSerial(1));
    rig.controller->OnCalibrateTime();
    rig.scheduler.Pump();
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.window.Status() == kCalibrated; }));
    EXPECT_EQ(rig.link->PendingCode(), 0);
    EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialCommand));
    // An acknowledged command is not repeated: 20 s later only one set-clock command has gone out.
    rig.scheduler.Advance(20000);
    EXPECT_EQ(rig.SentSince(0, 8).size(), 1u);
    EXPECT_EQ(rig.window.Status(), kCalibrated);
}

TEST(SessionSerial, DownloadWatchdogResumesAStalledStreamOrGivesUp) {
    const struct Case {
        const char* what;
        int frames;  // data frames the logger sends before it stalls; -1 all
        bool resumes;
    } cases[] = {
        {"streams to the end", -1, false},
        {"stalls and resumes when asked again", 3, true},
        {"stalls for good", 3, false},
    };
    // 300 readings, of which 96 arrive before a stall in the cases that stall.
    constexpr int kCount = 300;
    constexpr int kBeforeStall = 3 * 32;  // 32 readings a frame for this kind
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig rig;
        std::unique_ptr<CRecording> expected = NewRecording();
        SerialPeer peer(MakeLogger(kKindTempLimits, kCount, expected.get()));
        ASSERT_TRUE(peer.Start(rig.dir.path(), 2));
        ASSERT_TRUE(rig.ConnectSerial(2));
        peer.frameBudget = c.frames;
        peer.resumeOnReRequest = c.resumes;
        // Commands heard while connecting are counted so that only the download's own are
        // compared.
        const std::size_t heard = peer.Commands().size();

        rig.controller->OnDownload();

        rig.scheduler.Pump();
        // The logger answers the description at once; the idle poll is due meanwhile.
        ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.link->PendingCode() == 0; }));
        EXPECT_TRUE(rig.controller->Busy());
        rig.scheduler.Advance(1000);
        EXPECT_EQ(rig.window.Status(), kDownloading);
        const int first = c.frames < 0 ? kCount : kBeforeStall;
        ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.recording->m_shownCount == first; }));
        // The summary the download read allows configuring, but not while it runs.
        EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOff);
        std::vector<std::string> names = peer.Names();
        names.erase(names.begin(), names.begin() + std::ptrdiff_t(heard));
        EXPECT_THAT(names, ElementsAre("description", "summary", "data"));
        EXPECT_THAT(Times(rig.SentSince(1, 1)),
                    ElementsAre(1000));  // a second after the description

        if (c.frames >= 0) {
            rig.scheduler.Advance(10999);  // to 11 s after the data request
            EXPECT_TRUE(rig.SentSince(1001, 2).empty());
            // For this kind 96 readings are 192 bytes, so the repeated request starts at address
            // 128.
            rig.scheduler.Advance(1);
            // Asked again from 64 bytes before the last good position.
            const SessionRig::Sent again{12000, 2, kBeforeStall * 2 - 64, 0xFF};
            EXPECT_THAT(rig.SentSince(1001, 2), ElementsAre(again));
            if (!c.resumes) {
                // Without a resume, the same request follows every 6 s, at 18, 24 and 30 s; the
                // next watchdog tick gives up.
                rig.scheduler.Advance(23999);
                EXPECT_THAT(rig.SentSince(1001, 2),
                            ElementsAre(again, SessionRig::Sent{18000, 2, 128, 0xFF},
                                        SessionRig::Sent{24000, 2, 128, 0xFF},
                                        SessionRig::Sent{30000, 2, 128, 0xFF}));
                EXPECT_EQ(rig.window.Status(), kDownloading);
                rig.scheduler.Advance(1);  // 36 s: the retries are used up
                EXPECT_EQ(rig.window.Status(), kDownloadFailed);
                // The failed download keeps its 96 readings; the idle poll returns with a 1500 ms
                // period, Download and Print are on again, Calibration Time off.
                EXPECT_EQ(rig.recording->m_shownCount, kBeforeStall);
                ExpectReadings(*rig.recording, *expected, kBeforeStall);
                EXPECT_FALSE(rig.controller->Busy());
                EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialDownload));
                EXPECT_EQ(rig.scheduler.Period(kTimerSerialIdlePoll), 1500);
                EXPECT_EQ(rig.window.Enabled(kCtlDownload), kOn);
                EXPECT_EQ(rig.window.Enabled(kCtlPrint), kOn);
                EXPECT_EQ(rig.window.Enabled(kCtlCalibrate), kOff);
                EXPECT_EQ(rig.window.progress.back(), 0);
                continue;
            }
            ASSERT_TRUE(
                rig.scheduler.RunUntil([&] { return rig.recording->m_shownCount == kCount; }));
        }
        const long long now = rig.scheduler.Now();
        // One more watchdog second notices the end: progress goes to 200 then 0, both timers stop,
        // and the idle poll is armed once, at the end of that second, with a 1500 ms period.
        rig.scheduler.Advance(1000);
        EXPECT_EQ(rig.window.Status(), kComplete);
        EXPECT_THAT(std::vector<int>(rig.window.progress.end() - 2, rig.window.progress.end()),
                    ElementsAre(200, 0));
        ExpectReadings(*rig.recording, *expected, kCount);
        EXPECT_FALSE(rig.controller->Busy());
        EXPECT_EQ(rig.link->DownloadMode(), 0);
        EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialDownload));
        EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialCommand));
        EXPECT_THAT(rig.scheduler.ArmsSince(now, kTimerSerialIdlePoll),
                    ElementsAre(ManualScheduler::Arm{now + 1000, kTimerSerialIdlePoll, 1500}));
        EXPECT_EQ(rig.window.Enabled(kCtlDownload), kOn);
        EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOn);
    }
}

TEST(SessionSerial, CommandTimerRunningOutKeepsTheBytesOfAStreamingDownload) {
    SessionRig rig;
    std::unique_ptr<CRecording> expected = NewRecording();
    SerialPeer peer(MakeLogger(kKindTempLimits, 300, expected.get()));
    ASSERT_TRUE(peer.Start(rig.dir.path(), 2));
    ASSERT_TRUE(rig.ConnectSerial(2));
    peer.frameBudget = 3;
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.link->PendingCode() == 0; }));
    rig.scheduler.Advance(1000);
    ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.recording->m_shownCount == 96; }));
    ASSERT_EQ(rig.link->DownloadMode(), 2);
    // Half a frame waits in the buffer when the command timer runs out of retries: the
    // download's own watchdog decides about it, not the command timer.
    const std::uint8_t half[5] = {0xFF, 0x5E, 0xBE, 0x6E, 0xC0};
    // The received buffer is emptied and then given these 5 bytes, so the length checked below
    // counts only them.
    rig.link->ClearReceived();
    rig.link->OnReceived(half, 5);
    ASSERT_EQ(rig.link->ReceivedLength(), 5);
    // Four ticks of the command timer, called directly, spend its retries; the 5 bytes must still
    // be there and the timer disarmed.
    for (int tick = 0; tick < 4; ++tick) rig.controller->OnTimer(kTimerSerialCommand);
    EXPECT_LE(rig.controller->RetriesLeft(), 0);
    EXPECT_EQ(rig.link->ReceivedLength(), 5);
    EXPECT_FALSE(rig.scheduler.Armed(kTimerSerialCommand));
}

TEST(SessionSerial, LongDownloadAsksTheLoggerToKeepGoing) {
    const struct Case {
        const char* what;
        int count;
        int frames;  // sent before the stream pauses; -1 all
        std::vector<long long> goOnRequests;
    } cases[] = {
        {"more than 17000 readings since the counter was reset",
         20000,
         532,
         {2000, 2200, 2500, 2900}},
        {"a download that completes in that tick asks nothing", 17024, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SessionRig rig;
        SerialPeer peer(MakeLogger(kKindTempLimits, c.count));
        ASSERT_TRUE(peer.Start(rig.dir.path(), 2));
        ASSERT_TRUE(rig.ConnectSerial(2));
        peer.frameBudget = c.frames;
        rig.controller->OnDownload();
        rig.scheduler.Pump();
        rig.scheduler.Advance(1000);
        ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.recording->m_shownCount == 17024; }));

        rig.scheduler.Advance(1999);  // the tick at 2 s and what follows it
        std::vector<long long> requests;
        // Each go-on request is a data command at address 0 with data code 0x20; the peer sees the
        // same code in byte 6 of what it hears.
        for (const auto& s : rig.SentSince(1001, 2)) {
            EXPECT_EQ(s.address, 0u);
            EXPECT_EQ(s.dataCode, 0x20);
            requests.push_back(s.at);
        }
        EXPECT_EQ(requests, c.goOnRequests);
        // The counter of received readings ends at 0 after the go-on tick.
        EXPECT_EQ(rig.recording->m_rxCounter, 0);
        EXPECT_EQ(rig.window.Status(), c.goOnRequests.empty() ? kComplete : kDownloading);
        const int goOn = int(c.goOnRequests.size());
        EXPECT_TRUE(rig.scheduler.RunUntil([&] {
            int n = 0;
            for (const auto& command : peer.Commands())
                n += command.name == "data" && command.bytes[6] == 0x20;
            return n == goOn;
        }));
    }
}

TEST(SessionSerial, ConfigurationAcknowledgedWritesTheDescriptionWhenThereIsOne) {
    // An empty description sends no write and arms no idle poll after the acknowledgement; a text
    // is written once and the idle poll is armed at 500 ms.
    const struct Case {
        QString description;
        int descriptionWrites;
        std::vector<int> pollsArmed;
    } cases[] = {
        {QString(), 0, {}},
        {QStringLiteral("Cold room 3"), 1, {500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description.toStdString());
        SessionRig rig;
        SerialPeer peer(MakeLogger(kKindTempLimits, 40));
        ASSERT_TRUE(peer.Start(rig.dir.path(), 4));
        ASSERT_TRUE(rig.ConnectSerial(4));
        const long long from = rig.scheduler.Now();
        // The arms list is cleared so that only timers armed after the configuration are
        // collected.
        rig.scheduler.arms.clear();
        rig.link->SetDescriptionToWrite(c.description);
        ConfigSettings settings;
        settings.id = rig.recording->m_id;
        settings.intervalMinutes = 5;
        settings.tempUpper = 30;
        const auto payload =
            BuildSerialConfigPayload(settings, MakeLocalTime({2026, 3, 4, 5, 6, 7}));
        rig.link->SendConfiguration(kKindTempLimits, payload.data(), int(payload.size()));
        ASSERT_TRUE(rig.scheduler.RunUntil([&] { return rig.link->PendingCode() == 0; }));
        EXPECT_EQ(peer.Count("descriptionWrite"), c.descriptionWrites);
        std::vector<int> polls;
        for (const auto& a : rig.scheduler.ArmsSince(from, kTimerSerialIdlePoll))
            polls.push_back(a.milliseconds);
        EXPECT_EQ(polls, c.pollsArmed);
        if (c.descriptionWrites) {
            // The logger's description field begins with the 11 characters written.
            EXPECT_EQ(peer.Logger().Description().left(11), "Cold room 3");
        }
    }
}

TEST(SessionSerial, EveryCommandIsSentAgainAsItWentThenGivenUp) {
    const struct Case {
        const char* command;
        // send issues one command on the link; the payload matters only to the configuration case.
        std::function<void(CLoggerLink&, const Bytes&)> send;
    } cases[] = {
        {"description", [](CLoggerLink& l, const Bytes&) { l.SendDescriptionRead(); }},
        {"configuration",
         [](CLoggerLink& l, const Bytes& p) { l.SendConfiguration(3, p.data(), int(p.size())); }},
        {"stop", [](CLoggerLink& l, const Bytes&) { l.SendStop(3); }},
        {"descriptionWrite",
         [](CLoggerLink& l, const Bytes&) {
             const Bytes d = BuildDescriptionRecord(QStringLiteral("Truck 7"));
             l.SendDescriptionWrite(d.data(), int(d.size()));
         }},
    };
    ConfigSettings settings;
    settings.id = QStringLiteral("UT990012345");
    settings.intervalMinutes = 5;
    const Bytes payload = BuildSerialConfigPayload(settings, MakeLocalTime({2026, 3, 4, 5, 6, 7}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SessionRig rig;
        SerialPeer peer(MakeLogger(kKindTempLimits, 40));
        ASSERT_TRUE(peer.Start(rig.dir.path(), 3));
        ASSERT_TRUE(rig.ConnectSerial(3));
        // Silencing the peer after connecting leaves every command unanswered, so its frame is
        // repeated three times and abandoned at 20 s with the malfunction status.
        peer.silent = true;
        const int heard = peer.Count(c.command);
        c.send(*rig.link, payload);
        rig.scheduler.Advance(20000);
        EXPECT_EQ(rig.window.Status(), kMalfunctioning);
        EXPECT_EQ(rig.link->PendingCode(), 0);
        ASSERT_TRUE(rig.scheduler.RunUntil([&] { return peer.Count(c.command) == heard + 4; }));
        // The first and every repetition carry the same bytes.
        std::vector<Bytes> sent;
        for (const auto& command : peer.Commands())
            if (command.name == c.command) sent.push_back(command.bytes);
        // Frames of this command heard while connecting are dropped before comparing.
        sent.erase(sent.begin(), sent.begin() + heard);
        for (const Bytes& again : sent) EXPECT_EQ(again, sent.front());
    }
}

TEST(SessionConfiguration, OneFlagDecidesAboutStartSetting) {
    // A file opened after a configurable logger connected takes Start Setting away, and a
    // download afterwards does not bring it back for the file's recording.
    SessionRig rig;
    rig.chip->loggers[0] = MakeLogger(kKindTempLimits, 20);
    rig.controller->StartupScan();
    rig.scheduler.Pump();
    ASSERT_TRUE(rig.controller->ConfigAllowed());
    ASSERT_EQ(rig.window.Enabled(kCtlStartSetting), kOn);

    rig.controller->ForbidConfiguration();
    EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOff);
    rig.controller->OnDownload();
    rig.scheduler.Pump();
    // 200 ms of 50 ms steps is enough for the 20 readings to finish; Start Setting still stays off
    // afterwards.
    rig.scheduler.Advance(200);
    ASSERT_EQ(rig.window.Status(), kComplete);
    EXPECT_FALSE(rig.controller->ConfigAllowed());
    EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOff);

    // The logger connecting anew allows it again.
    rig.chip->Pull(0);
    rig.scheduler.Pump();
    rig.chip->Plug(0, MakeLogger(kKindTempLimits, 20));
    rig.scheduler.Pump();
    EXPECT_TRUE(rig.controller->ConfigAllowed());
    EXPECT_EQ(rig.window.Enabled(kCtlStartSetting), kOn);
}

TEST(SessionDetection, SessionsSideBySideHearOnlyTheirOwnChips) {
    // Two rigs with their own simulated chips; plugging a logger into the first must post nothing
    // to the second.
    SessionRig first;
    SessionRig second;
    first.controller->StartupScan();
    second.controller->StartupScan();
    first.chip->Plug(0, MakeLogger(kKindTempHumi, 10));
    first.scheduler.Pump();
    second.scheduler.Pump();
    EXPECT_EQ(first.Presence().m_usbPresent, 1);
    EXPECT_EQ(first.recording->m_kind, kKindTempHumi);
    EXPECT_EQ(second.Presence().m_usbPresent, 0);
    EXPECT_EQ(second.scheduler.PostedCount(WM_LOGGER_USB_CHANGED), 0);
    EXPECT_EQ(second.window.Status(), kReady);

    // The first one going away leaves the second one's chip callbacks working.
    first.controller.reset();
    second.bridge->bridgePorts.insert(4);
    second.bridge->Notify(4);
    second.scheduler.Pump();
    EXPECT_EQ(second.scheduler.PostedCount(WM_LOGGER_SERIAL_PORT), 1);
}

TEST(SessionSerial, UsbArrivalWhileSerialCommandsAreRetried) {
    // The retries throw away what the port received on the window's thread while USB loggers
    // come and go on the chip's thread; those only change the desk, never the port served
    // (the threaded test run checks the order of their accesses).
    SessionRig rig;
    SerialPeer peer(MakeLogger(kKindTempLimits, 40));
    ASSERT_TRUE(peer.Start(rig.dir.path(), 5));
    ASSERT_TRUE(rig.ConnectSerial(5));
    peer.silent = true;
    // The unanswered description read keeps the command timer resending; the loop drives it
    // directly until the plugger thread finishes its five plug-and-pull rounds.
    rig.link->SendDescriptionRead();
    std::atomic<bool> finished{false};
    std::thread plugger([&] {
        for (int i = 0; i < 5; ++i) {
            rig.chip->Plug(0, MakeLogger(kKindTempLimits, 10));
            rig.chip->Pull(0);
        }
        finished = true;
    });
    while (!finished) {
        rig.controller->OnTimer(kTimerSerialCommand);
        rig.link->ClearReceived();
    }
    // Every logger plugged is pulled again, so after the join none is counted and COM5 is still
    // the one served.
    plugger.join();
    rig.scheduler.Pump();
    EXPECT_TRUE(rig.link->PortOpen());
    EXPECT_EQ(rig.controller->Served()->place, QStringLiteral("serial:COM5"));
    EXPECT_EQ(rig.controller->OthersAttached(), 0);
}

}  // namespace
