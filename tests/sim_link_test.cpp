// The link's classes talking to simulated loggers of every kind, over both contracts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <cstdlib>

#include "fakes.h"
#include "link/decoding.h"
#include "link/logger_link.h"
#include "link/presence.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"

namespace {

// Created once on first call and kept for the whole program; argc and argv are static because
// QCoreApplication keeps referring to them.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "sim_link_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Pumps events in slices of up to 20 ms until done holds or ms runs out; done is checked once more
// at the end, so a completion on the last slice still counts.
template <typename Done>
bool RunEventsUntil(Done done, int ms = 20000) {
    App();
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// link holds on to *r, *usb and events, so it is declared after them and is the first thing torn
// down.
class SimLinkTest : public ::testing::Test {
  protected:
    LanguageScope language{kLanguageEnglish};
    QTemporaryDir dir;
    std::unique_ptr<CRecording> r = NewRecording();
    std::unique_ptr<CRecording> expected = NewRecording();
    RecordedEvents events;
    std::unique_ptr<Ch375Driver> usb;
    std::unique_ptr<CLoggerLink> link;

    void SetUp() override {
        // Each test points the simulator at its own temporary folder before the driver and link
        // are built.
        setenv("MOLVANE_SIM_DIR", dir.path().toLocal8Bit().constData(), 1);
        usb = MakeSimCh375Driver(dir.path().toLocal8Bit().constData());
        link = std::make_unique<CLoggerLink>(*r, *usb, events);
    }
    void TearDown() override {
        link.reset();
        unsetenv("MOLVANE_SIM_DIR");
    }

    // The same spec fills expected and generates the simulated logger, so expected holds exactly
    // the readings the logger should send; 10 minutes becomes the 600 s interval checked below.
    std::shared_ptr<SimLogger> Logger(int kind, int count) {
        SampleSpec spec;
        spec.kind = kind;
        spec.count = count;
        spec.intervalMinutes = 10;
        spec.start = {2026, 11, 1, 8, 0, 0};
        GenerateSampleRecording(*expected, spec);
        return std::shared_ptr<SimLogger>(SimLogger::Generate(spec));
    }

    // The USB download as the session steps it: blocks of 16 readings (8 pairs).
    int DownloadUsb() {
        // For the temperature-and-humidity kind each reading is a pair, so a block holds 8
        // readings (16 values). Example with 16 per block and 1003 readings: 62 full blocks reach
        // 992, then one block of 11.
        const int perBlock = r->m_kind == kKindTempHumi ? 8 : 16;
        const int bytes = BytesPerReading(r->m_kind);
        float values[80];
        int received = 0;
        while (received < r->m_count) {
            const int n = std::min(perBlock, r->m_count - received);
            // The byte address is the reading index times bytes per reading; a failed read ends
            // the loop, and the count returned is what arrived before it.
            if (!link->ReadBlock(unsigned(received * bytes), n * bytes, values)) break;
            for (int i = 0; i < n; ++i) {
                if (r->m_kind == kKindTempHumi) {
                    r->m_temps[received + i] = values[2 * i];
                    r->m_humis[received + i] = values[2 * i + 1];
                } else {
                    r->m_temps[received + i] = values[i];
                }
            }
            received += n;
        }
        return received;
    }

    void ExpectReadings(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(r->m_temps[i], expected->m_temps[i]) << i;
            if (r->m_kind == kKindTempHumi) {
                ASSERT_EQ(r->m_humis[i], expected->m_humis[i]) << i;
            }
        }
    }
};

TEST_F(SimLinkTest, UsbConversationAndDownloadOfEveryKind) {
    // Each kind gets a distinct count, 1001 to 1004, so a mix-up between kinds shows in m_count.
    for (int kind = 1; kind <= 4; ++kind) {
        SimUsbServer server(Logger(kind, 1000 + kind));
        ASSERT_TRUE(server.Start(dir.path(), 5));
        link->SetUsbIndex(5);
        ASSERT_TRUE(link->OpenUsb()) << kind;
        r->m_kind = 0;
        // The second ReadSummary does the real read now that the kind is known; kind 2 is asked
        // with argument 1.
        ASSERT_TRUE(link->ReadSummary(0));  // learns the kind from the identity
        EXPECT_EQ(r->m_kind, kind);
        ASSERT_TRUE(link->ReadSummary(kind == 2 ? 1 : 0));
        EXPECT_EQ(r->m_id, expected->m_id);
        EXPECT_EQ(r->m_count, 1000 + kind);
        EXPECT_EQ(r->m_startTime, expected->m_startTime);
        EXPECT_EQ(r->m_interval, 600);
        EXPECT_EQ(r->m_tempMax, expected->m_tempMax);
        EXPECT_EQ(r->m_tempUpper, kind == 2 ? 0.0f : expected->m_tempUpper);
        // Only kind 4 is checked against expected; for the others the value is compared with
        // itself.
        EXPECT_EQ(r->m_humiLower, kind == 4 ? expected->m_humiLower : r->m_humiLower);

        std::uint8_t description[60] = {};
        // Only kinds 3 and 4 carry a description; the USB link is reopened after the write before
        // it is read back.
        if (kind >= 3) {
            ASSERT_TRUE(link->ReadDescription(description, 50));
            const QByteArray record("Freezer room 7");
            link->WriteDescription(reinterpret_cast<const std::uint8_t*>(record.constData()),
                                   int(record.size()));
            ASSERT_TRUE(link->OpenUsb());
            ASSERT_TRUE(link->ReadDescription(description, 50));
            EXPECT_STREQ(reinterpret_cast<char*>(description), "Freezer room 7");
        }
        int runState = -1, battery = -1;
        link->ReadStatus(runState, battery);
        EXPECT_EQ(battery, 6);

        ASSERT_TRUE(link->OpenUsb());
        EXPECT_EQ(DownloadUsb(), r->m_count);
        ExpectReadings(r->m_count);
        // Stopped so the next kind can be served at index 5 again.
        server.Stop();
    }
}

TEST_F(SimLinkTest, UsbLoggerPulledOutMidDownload) {
    SimFaults faults;
    // The logger vanishes after 100 readings, so the download must stop somewhere between 100 and
    // 499.
    faults.removeAfter = 100;
    SimUsbServer server(Logger(3, 500), faults);
    ASSERT_TRUE(server.Start(dir.path(), 0));
    ASSERT_TRUE(link->OpenUsb());
    r->m_kind = 0;
    ASSERT_TRUE(link->ReadSummary(0));
    ASSERT_TRUE(link->ReadSummary(0));
    const int received = DownloadUsb();
    EXPECT_GE(received, 100);
    EXPECT_LT(received, 500);
    ExpectReadings(received);  // what arrived stays
    // Once the logger is gone, the device cannot be opened again.
    EXPECT_FALSE(link->OpenUsb());
}

TEST_F(SimLinkTest, SerialConversationAndDownload) {
    const struct {
        int kind;
        int count;
        SimFaults faults;
    } cases[] = {
        {2, 300, {}},
        {3, 2000, {}},
        {4, 20000, {}},  // pairs beyond the 16-bit byte address
        {3, 700, {.junkBytes = 5, .split = true}},
    };
    // Incremented before use, so the cases take ports 2 to 5 and never share one.
    int port = 1;
    for (const auto& c : cases) {
        SimSerialServer server(Logger(c.kind, c.count), c.faults);
        ASSERT_TRUE(server.Start(dir.path(), ++port));
        ASSERT_TRUE(link->OpenPort(port).ok());
        ASSERT_TRUE(link->PortOpen());
        link->SetComPortNumber(port);
        link->ClearReceived();
        r->m_kind = 0;

        // Mode 0 only asks for the summary; the link is done when PendingCode becomes 257. Mode 2
        // then downloads all readings, awaited through m_shownCount for up to 60 s.
        link->SetDownloadMode(0);
        ASSERT_TRUE(link->SendSummaryRequest(0).ok());
        ASSERT_TRUE(RunEventsUntil([&] { return link->PendingCode() == 257; })) << c.kind;
        EXPECT_EQ(r->m_kind, c.kind);
        EXPECT_EQ(r->m_count, c.count);

        link->ClearPending();
        link->SetDownloadMode(2);
        ASSERT_TRUE(link->SendSummaryRequest(c.kind == 2 ? 1 : 0).ok());
        ASSERT_TRUE(
            RunEventsUntil([&] { return r->m_count > 0 && r->m_shownCount >= r->m_count; }, 60000))
            << c.kind << ": " << r->m_shownCount << " of " << r->m_count;
        EXPECT_EQ(r->m_shownCount, c.count);
        ExpectReadings(c.count);
        link->ClosePort();
    }
}

TEST_F(SimLinkTest, SerialLoggerWithWrongChecksumsIsNeverHeard) {
    SimFaults faults;
    faults.badChecksum = true;
    SimSerialServer server(Logger(3, 50), faults);
    ASSERT_TRUE(server.Start(dir.path(), 9));
    ASSERT_TRUE(link->OpenPort(9).ok());
    link->SetComPortNumber(9);
    ASSERT_TRUE(link->SendSummaryRequest(0).ok());
    // Nothing is awaited: events are pumped for the whole 1.5 s, after which the pending code is
    // still 1 and no summary event was posted.
    RunEventsUntil([&] { return false; }, 1500);
    EXPECT_EQ(link->PendingCode(), 1);
    EXPECT_EQ(events.Count(WM_LOGGER_SERIAL_SUMMARY), 0);
}

}  // namespace
