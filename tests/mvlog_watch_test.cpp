// mvlog watch against simulated loggers that come and go while it runs, in-process: the watch
// runs on the test's thread, a second thread plugs loggers in, pulls them out and at last
// interrupts the watch as a user would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

#include "mvlog_run.h"
#include "recording/logger_kind.h"
#include "recording/sample_recording.h"
#include "session/kept_downloads.h"
#include "sim_folder.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

namespace {

using namespace std::chrono_literals;

SampleSpec Spec(int kind, int count, int interval = 10) {
    SampleSpec spec;
    spec.kind = kind;
    spec.count = count;
    spec.intervalMinutes = interval;
    spec.start = {2026, 11, 1, 8, 0, 0};
    return spec;
}

// Long enough for the hot-plug watchers to have told the watch of an arrival or a removal.
constexpr auto kSettle = 1500ms;

class WatchTest : public ::testing::Test {
  protected:
    QString Out() const { return out.path(); }
    QStringList Files() const {
        return QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Waits until the folder holds name (written whole: the name appears only then).
    bool AwaitFile(const QString& name, std::chrono::seconds limit = 60s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (QFileInfo::exists(QDir(out.path()).filePath(name))) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // Runs the watch with args while script plays the loggers on a thread of its own; the
    // script ends by interrupting the watch unless it is to end by itself.
    MvlogRun RunWatch(const QStringList& args, const std::function<void()>& script,
                      bool interrupt = true) {
        std::thread player([&] {
            script();
            if (interrupt) ::kill(::getpid(), SIGTERM);
        });
        MvlogRun run = Mvlog(QStringList{QStringLiteral("watch"), QStringLiteral("--dir"), Out(),
                                         QStringLiteral("--lang"), QStringLiteral("en")} +
                             args);
        player.join();
        return run;
    }

    QTemporaryDir out;
};

// The fields of each line on standard output.
QList<QStringList> Lines(const QString& out) {
    QList<QStringList> lines;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.split(QLatin1Char('\t')));
    return lines;
}

void ExpectSameReadings(const QString& path, const SampleSpec& spec) {
    auto expected = NewRecording();
    GenerateSampleRecording(*expected, spec);
    auto r = NewRecording();
    ASSERT_TRUE(LoadRecording(*r, path)) << path.toStdString();
    EXPECT_EQ(r->m_id, expected->m_id);
    ASSERT_EQ(r->m_shownCount, spec.count);
    for (int i = 0; i < spec.count; ++i) {
        ASSERT_EQ(r->m_temps[i], expected->m_temps[i]) << i;
        if (spec.kind == kKindTempHumi) {
            ASSERT_EQ(r->m_humis[i], expected->m_humis[i]) << i;
        }
    }
}

TEST_F(WatchTest, EachArrivalDownloadedOnceIntoItsOwnFile) {
    const SampleSpec usbSpec = Spec(4, 100), serialSpec = Spec(3, 50);
    auto usbRecording = NewRecording(), serialRecording = NewRecording();
    GenerateSampleRecording(*usbRecording, usbSpec);
    GenerateSampleRecording(*serialRecording, serialSpec);
    const QString usbName = RecordingBaseName(*usbRecording) + QStringLiteral(".mvrd");
    const QString usbAgain = RecordingBaseName(*usbRecording) + QStringLiteral("_2.mvrd");
    const QString serialName = RecordingBaseName(*serialRecording) + QStringLiteral(".mvrd");

    // Made here: a recording takes its captions in the language the watch sets on its thread.
    auto logger = std::shared_ptr<SimLogger>(SimLogger::Generate(usbSpec));
    auto serialLogger = std::shared_ptr<SimLogger>(SimLogger::Generate(serialSpec));
    const MvlogRun run = RunWatch({}, [&] {
        std::this_thread::sleep_for(kSettle);
        auto usb = Serve(true, 0, logger);
        ASSERT_TRUE(AwaitFile(usbName));
        // Still attached: not downloaded again.
        std::this_thread::sleep_for(kSettle);
        usb.reset();
        std::this_thread::sleep_for(kSettle);
        auto serial = Serve(false, 4, serialLogger);
        ASSERT_TRUE(AwaitFile(serialName));
        serial.reset();
        std::this_thread::sleep_for(kSettle);
        // The same logger plugged in again: a second file, never over the first.
        usb = Serve(true, 0, logger);
        ASSERT_TRUE(AwaitFile(usbAgain));
        usb.reset();
        std::this_thread::sleep_for(kSettle);
    });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(Files(), QStringList({serialName, usbName, usbAgain}));
    ExpectSameReadings(QDir(Out()).filePath(usbName), usbSpec);
    ExpectSameReadings(QDir(Out()).filePath(usbAgain), usbSpec);
    ExpectSameReadings(QDir(Out()).filePath(serialName), serialSpec);

    const QList<QStringList> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    const QString expected[][4] = {
        {usbRecording->m_id, QStringLiteral("100"), usbName, LoadText(28)},
        {serialRecording->m_id, QStringLiteral("50"), serialName, LoadText(28)},
        {usbRecording->m_id, QStringLiteral("100"), usbAgain, LoadText(28)},
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(lines[i].size(), 5);
        EXPECT_TRUE(
            QDateTime::fromString(lines[i][0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
        EXPECT_EQ(lines[i][1], expected[i][0].trimmed());
        EXPECT_EQ(lines[i][2], expected[i][1]);
        EXPECT_EQ(lines[i][3], QDir(Out()).filePath(expected[i][2]));
        EXPECT_EQ(lines[i][4], expected[i][3]);
    }
    // Each download is in the audit trail with its file.
    const QStringList trail =
        Mvlog({QStringLiteral("audit")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& name : Files()) {
        const QString sha256 =
            QString::fromLatin1(QCryptographicHash::hash(ReadFile(QDir(Out()).filePath(name)),
                                                         QCryptographicHash::Sha256)
                                    .toHex());
        EXPECT_EQ(trail.filter(QStringLiteral("\tdownload\t")).filter(sha256).size(), 1)
            << name.toStdString();
    }
}

TEST_F(WatchTest, EmptyAndPulledOutLoggersAndTheWatchGoesOn) {
    const SampleSpec pulledSpec = Spec(3, 400), emptySpec = Spec(1, 0);
    auto pulled = NewRecording();
    GenerateSampleRecording(*pulled, pulledSpec);
    const QString partialName = RecordingBaseName(*pulled) + QStringLiteral("_partial.mvrd");
    auto pulledLogger = std::shared_ptr<SimLogger>(SimLogger::Generate(pulledSpec));
    auto emptyLogger = std::shared_ptr<SimLogger>(SimLogger::Generate(emptySpec));
    const MvlogRun run = RunWatch({}, [&] {
        std::this_thread::sleep_for(kSettle);
        // Gone after 100 readings: what arrived is kept, marked partial.
        auto usb = Serve(true, 1, pulledLogger, {.removeAfter = 100});
        ASSERT_TRUE(AwaitFile(partialName));
        usb.reset();
        std::this_thread::sleep_for(kSettle);
        usb = Serve(true, 1, emptyLogger);
        std::this_thread::sleep_for(3 * kSettle);
        usb.reset();
        std::this_thread::sleep_for(kSettle);
    });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(Files(), QStringList{partialName});
    auto partial = NewRecording();
    ASSERT_TRUE(LoadRecording(*partial, QDir(Out()).filePath(partialName)));
    EXPECT_GT(partial->m_shownCount, 0);
    EXPECT_LT(partial->m_shownCount, 400);

    const QList<QStringList> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2) << run.out.toStdString();
    EXPECT_EQ(lines[0].value(2), QString::number(partial->m_shownCount));
    EXPECT_EQ(lines[0].value(3), QDir(Out()).filePath(partialName));
    EXPECT_NE(lines[0].value(4), LoadText(28));
    // The empty logger: its line, no file.
    EXPECT_EQ(lines[1].value(2), QStringLiteral("0"));
    EXPECT_EQ(lines[1].value(3), QStringLiteral("-"));
    EXPECT_EQ(lines[1].value(4), LoadText(28));
}

TEST_F(WatchTest, InterruptedMidDownloadLeavesNoFileBehind) {
    // Eight pairs every 50 ms: this download takes a minute.
    auto logger = std::shared_ptr<SimLogger>(SimLogger::Generate(Spec(4, 10000)));
    auto usb = Serve(true, 2, logger);
    ASSERT_TRUE(usb);
    const MvlogRun run =
        RunWatch({QStringLiteral("--usb")}, [&] { std::this_thread::sleep_for(3 * kSettle); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.err.contains(LoadText(26))) << run.err.toStdString();  // it was downloading
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(Files().isEmpty()) << Files().join(QLatin1Char(' ')).toStdString();
}

TEST_F(WatchTest, OnceEndsAfterTheFirstLoggerAndRestartKeepsItsSettings) {
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb);
        const SampleSpec spec = Spec(4, 30, 7);
        const time64 before = time64(std::time(nullptr));
        auto logger = std::shared_ptr<SimLogger>(SimLogger::Generate(spec));
        logger->Stop();
        auto server = Serve(usb, 3, logger);
        ASSERT_TRUE(server);
        const MvlogRun run = RunWatch(
            {QStringLiteral("--once"), QStringLiteral("--restart")}, [] {}, false);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const QList<QStringList> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
        EXPECT_EQ(lines[0].value(4), LoadText(28) + LoadOwnText(OwnText::kWatchRestarted));
        EXPECT_EQ(Files().size(), usb ? 1 : 2);
        const SimSummary after = logger->Summary();
        EXPECT_EQ(after.runState, kSimStarted);
        EXPECT_EQ(after.intervalMinutes, 7);
        // Restarted now: the old readings are gone with the new mission.
        EXPECT_GE(after.start, before - 60);
        EXPECT_LE(logger->Count(), 1);
    }
}

// Three loggers attached when --once starts: all three are downloaded at the same time, each
// into its own correct file, and the watch ends when the last is done.
TEST_F(WatchTest, OnceDownloadsEveryAttachedLoggerAtTheSameTime) {
    struct Attached {
        bool usb;
        unsigned at;
        SampleSpec spec;
    };
    // Two of a kind share an identity: their files are told apart by the start.
    SampleSpec nextDay = Spec(3, 300, 6);
    nextDay.start.day = 2;
    const Attached attached[] = {
        {true, 4, Spec(3, 600, 5)}, {false, 5, nextDay}, {false, 6, Spec(4, 150, 7)}};
    SimFaults paced;
    paced.realPace = true;
    std::vector<std::unique_ptr<SimServer>> servers;
    for (const Attached& a : attached) {
        servers.push_back(Serve(a.usb, a.at,
                                std::shared_ptr<SimLogger>(SimLogger::Generate(a.spec)),
                                a.usb ? SimFaults{} : paced));
        ASSERT_TRUE(servers.back());
    }
    std::this_thread::sleep_for(kSettle);
    bool allUnderWay = false;
    const MvlogRun run = RunWatch(
        {QStringLiteral("--once")},
        [&] {
            for (auto end = std::chrono::steady_clock::now() + 60s;
                 std::chrono::steady_clock::now() < end;) {
                int underWay = 0, done = 0;
                for (std::size_t i = 0; i < servers.size(); ++i) {
                    const int sent = servers[i]->ReadingsSent();
                    underWay += sent > 0 && sent < attached[i].spec.count;
                    done += sent >= attached[i].spec.count;
                }
                allUnderWay |= underWay == 3;
                if (done == 3) break;
                std::this_thread::sleep_for(2ms);
            }
        },
        false);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(allUnderWay) << "the three downloads never ran at the same time";
    EXPECT_EQ(Lines(run.out).size(), 3) << run.out.toStdString();
    for (const Attached& a : attached) {
        auto r = NewRecording();
        GenerateSampleRecording(*r, a.spec);
        ExpectSameReadings(QDir(Out()).filePath(RecordingBaseName(*r) + QStringLiteral(".mvrd")),
                           a.spec);
    }
    for (std::size_t i = 0; i < servers.size(); ++i) Unplug(servers[i], attached[i].usb);
}

TEST(WatchOptions, WrongCommandLines) {
    const QStringList cases[] = {
        {QStringLiteral("watch"), QStringLiteral("--dir")},
        {QStringLiteral("watch"), QStringLiteral("--usb"), QStringLiteral("--port"),
         QStringLiteral("2")},
        {QStringLiteral("watch"), QStringLiteral("somefile")},
        {QStringLiteral("download"), QStringLiteral("--once")},
        {QStringLiteral("info"), QStringLiteral("x.mvrd"), QStringLiteral("--restart")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(Mvlog(args).status, 2);
    }
}

}  // namespace
