// mvlog start, stop and clock: their command line, and rounds against simulated loggers run
// in-process.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "mvlog_run.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "recording/local_time.h"
#include "recording/sample_recording.h"
#include "sim_folder.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"
#include "texts/texts.h"

namespace {

// The computer's time for every run: the simulated logger's clock follows the records.
const time64 kNow = MakeLocalTime(LocalFields{2030, 1, 2, 3, 4, 0});

// Builds a simulated logger from a generated recording of 20 readings, 10 minutes apart from
// 2029-12-01 08:00, of the given kind. A non-empty identity replaces the generated one. Every
// logger starts with the description "Cold room 3", and WrongAlarmLimitsWriteNothing checks that
// exact value to prove nothing was written.
std::shared_ptr<SimLogger> Logger(int kind, const QString& identity = QString()) {
    SampleSpec spec;
    spec.kind = kind;
    spec.count = 20;
    spec.intervalMinutes = 10;
    spec.start = {2029, 12, 1, 8, 0, 0};
    std::unique_ptr<CRecording> r = NewRecording();
    GenerateSampleRecording(*r, spec);
    if (!identity.isEmpty()) r->m_id = identity;
    auto logger = std::make_shared<SimLogger>(*r);
    logger->SetDescription(QByteArrayLiteral("Cold room 3"));
    return logger;
}

// Picks the line the command must use. USB is "--usb" and takes no number. Serial is "--port" with
// the same number the server was started at, so Line(false, 2) gives "--port 2".
QStringList Line(bool usb, unsigned at) {
    return usb ? QStringList{QStringLiteral("--usb")}
               : QStringList{QStringLiteral("--port"), QString::number(at)};
}

// English texts, limits in degrees C.
MvlogRun English(const QString& command, const QStringList& options) {
    // The command comes first, then the fixed language and unit, then the case's own options. The
    // alarm limits in these tests are therefore read as degrees C unless a case adds its own
    // "--unit".
    return Mvlog(QStringList{command, QStringLiteral("--lang"), QStringLiteral("en"),
                             QStringLiteral("--unit"), QStringLiteral("C")} +
                 options);
}

// Builds the exact line mvlog prints for a run state: label, tab, the loaded text, newline. The
// start and stop outputs are compared against it whole.
QString RunState(unsigned text) {
    return QStringLiteral("run state\t") + LoadText(text) + QLatin1Char('\n');
}

// Pads the text with NUL bytes to kSimDescriptionLength, the form SimLogger::Description returns.
// A description the logger took can then be compared byte for byte, trailing padding included.
QByteArray Description(const char* text) {
    return QByteArray(text).leftJustified(kSimDescriptionLength, '\0');
}

// Each test fixes the clock mvlog reads to kNow. A start with no "--start" then lands exactly on
// kNow, and a clock command has one known value to write. TearDown hands an empty function back so
// later tests are not affected.
class MvlogConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetMvlogClock([] { return kNow; });
    }
    void TearDown() override { SetMvlogClock({}); }

    // This station's audit trail as mvlog audit lists it, an entry's fields each.
    static QList<QStringList> AuditTrail() {
        // Each non-empty output line is one entry, split on tabs. The tests read field 4 as the
        // action, field 5 as a value that must not be "-", and field 6 as the details. Callers
        // take the size before a round and mid() after it, so only that round's entries are
        // checked.
        QList<QStringList> entries;
        const MvlogRun run = Mvlog({QStringLiteral("audit")});
        // A failing audit run is reported but does not stop the test; it yields an empty or short
        // list, which the callers' size checks then catch.
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            entries << line.split(QLatin1Char('\t'));
        return entries;
    }
};

// Parsing only, with no logger served. Each case lists the interval, start, limits and description
// the parser must produce. Stop and clock, given no "--interval", still report 5 minutes.
TEST(MvlogConfigOptions, GoodCommandLines) {
    const struct {
        QStringList args;
        int interval;
        std::optional<LocalFields> start;
        std::optional<MvlogLimits> temp, humi;
        std::optional<QString> description;
    } cases[] = {
        // A negative limit is the option's value, not an option.
        {{"start", "--interval", "01:30", "--temp", "-5:30", "--port", "2"},
         90,
         {},
         MvlogLimits{"-5", "30"},
         {},
         {}},
        {{"start", "--usb", "--interval", "0:01", "--start", "2030-01-03 08:00:05", "--humi",
          "+20.5:.5", "--description", "Cold room 3"},
         1,
         LocalFields{2030, 1, 3, 8, 0, 5},
         {},
         MvlogLimits{"+20.5", ".5"},
         QStringLiteral("Cold room 3")},
        {{"start", "--interval", "23:59", "--start", "2030-1-3 8:00", "--temp", "-10.25:-0.5",
          "--description", "exactly 24 characters!!!"},
         23 * 60 + 59,
         LocalFields{2030, 1, 3, 8, 0, 0},
         MvlogLimits{"-10.25", "-0.5"},
         {},
         QStringLiteral("exactly 24 characters!!!")},
        {{"stop", "--usb"}, 5, {}, {}, {}, {}},
        {{"clock", "--port", "5"}, 5, {}, {}, {}, {}},
        // sample keeps its interval in minutes.
        {{"sample", "-o", "x.mvrd", "--interval", "90"}, 90, {}, {}, {}, {}},
    };
    // Two limits match when both are absent, or both are present with the same text. Limits stay
    // as typed, so "+20.5" and ".5" are kept as they are and not rewritten as numbers.
    auto sameLimits = [](const std::optional<MvlogLimits>& a, const std::optional<MvlogLimits>& b) {
        return a.has_value() == b.has_value() &&
               (!a || (a->lower == b->lower && a->upper == b->upper));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // "01:30" is hours and minutes, giving 90. "23:59" gives 23*60+59 = 1439, and "0:01" gives
        // 1. A start without seconds, such as "2030-1-3 8:00", gets 0 seconds.
        const MvlogOptions o = ParseMvlogOptions(c.args);
        EXPECT_TRUE(o.error.isEmpty()) << o.error.toStdString();
        EXPECT_EQ(o.intervalMinutes, c.interval);
        ASSERT_EQ(o.start.has_value(), c.start.has_value());
        if (c.start) {
            // Both starts are turned into time64 values and compared, so each field must match,
            // seconds included: the second case expects 5.
            EXPECT_EQ(MakeLocalTime(*o.start), MakeLocalTime(*c.start));
        }
        EXPECT_TRUE(sameLimits(o.temp, c.temp));
        EXPECT_TRUE(sameLimits(o.humi, c.humi));
        // The 24-character description is accepted; the 25-character one in
        // WrongCommandLinesExitWithTwo is refused, so 24 is the largest length allowed.
        EXPECT_EQ(o.description, c.description);
    }
}

// Each line must be refused before any logger is touched: exit status 2, a one-line message with
// the help hint, and nothing on stdout. For "start", the interval must be between 00:01 and 23:59
// and written as hh:mm with two-digit minutes. So "90", which sample accepts, and "1:5" both fail
// here.
TEST(MvlogConfigOptions, WrongCommandLinesExitWithTwo) {
    const QStringList wrong[] = {
        {"start", "--usb"},  // no interval
        {"start", "--interval", "25:00"},
        {"start", "--interval", "00:00"},
        {"start", "--interval", "12:60"},
        {"start", "--interval", "90"},
        {"start", "--interval", "1:5"},
        {"start", "--interval", "00:10", "--temp", "abc"},
        {"start", "--interval", "00:10", "--temp", "abc:5"},
        {"start", "--interval", "00:10", "--temp", "5"},
        {"start", "--interval", "00:10", "--temp", "1:2:3"},
        {"start", "--interval", "00:10", "--temp", "5:"},
        {"start", "--interval", "00:10", "--temp", "1e3:5"},
        {"start", "--interval", "00:10", "--humi", "-5:x"},
        {"start", "--interval", "00:10", "--temp"},
        {"start", "--interval", "00:10", "--start", "2030-02-30 08:00:00"},
        {"start", "--interval", "00:10", "--start", "2030-01-03 24:00:00"},
        {"start", "--interval", "00:10", "--start", "2030-01-03"},
        {"start", "--interval", "00:10", "--start", "tomorrow"},
        {"start", "--interval", "00:10", "--description", "twenty-five characters!!!"},
        {"start", "--interval", "00:10", "-o", "x.mvrd"},
        {"start", "--interval", "00:10", "x.mvrd"},
        {"start", "--interval", "00:10", "--usb", "--port", "1"},
        {"stop", "--temp", "1:2"},
        {"status", "--description", "x"},
        {"clock", "--interval", "00:10"},
        {"info", "--start", "2030-01-03 08:00:00", "x.mvrd"},
    };
    for (const QStringList& args : wrong) {
        const MvlogRun run = Mvlog(args);
        EXPECT_EQ(run.status, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(OneLineAndTryHelp(run.err)) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

// Three rounds, each against a freshly served logger. In order: USB with humidity limits, serial
// on a kind that is given none, and serial with humidity limits. humiLower and humiUpper are the
// hundredths the logger must hold; they are 0 where no "--humi" was given.
TEST_F(MvlogConfigTest, StartStatusAndStopOverEachLine) {
    // 2030-01-03 08:00 is later than kNow, 2030-01-02 03:04, so the logger must wait for it.
    const time64 later = MakeLocalTime(LocalFields{2030, 1, 3, 8, 0, 0});
    const struct {
        bool usb;
        unsigned at;
        int kind;
        QStringList humi;  // options
        std::int16_t humiLower, humiUpper;
    } cases[] = {
        {true, 1, 4, {"--humi", "20:80.5"}, 2000, 8050},
        {false, 2, 3, {}, 0, 0},
        {false, 3, 4, {"--humi", "20:80.5"}, 2000, 8050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        auto logger = Logger(c.kind);
        auto server = Serve(c.usb, c.at, logger);
        ASSERT_TRUE(server);
        const QStringList line = Line(c.usb, c.at);
        // Counted before this round, so the trail check at the end sees only the entries this
        // round added.
        const qsizetype trailBefore = AuditTrail().size();

        // A start in the future: the logger waits for it.
        const MvlogRun start =
            English(QStringLiteral("start"),
                    line +
                        QStringList{"--interval", "01:30", "--temp", "-5:30.25", "--start",
                                    "2030-01-03 08:00:00", "--description", "Freezer 7"} +
                        c.humi);
        ASSERT_EQ(start.status, 0) << start.err.toStdString();
        // Text 78 is the same run-state text the status test expects for kSimStartDelayed.
        EXPECT_EQ(start.out, RunState(78));
        SimSummary s = logger->Summary();
        EXPECT_EQ(s.start, later);
        EXPECT_EQ(s.intervalMinutes, 90);
        // Limits are stored in hundredths of a degree: -5 becomes -500 and 30.25 becomes 3025. In
        // the same way, humidity 20:80.5 becomes 2000 and 8050.
        EXPECT_EQ(s.tempLower, -500);
        EXPECT_EQ(s.tempUpper, 3025);
        EXPECT_EQ(s.humiLower, c.humiLower);
        EXPECT_EQ(s.humiUpper, c.humiUpper);
        EXPECT_EQ(s.runState, kSimStartDelayed);
        EXPECT_EQ(logger->Description(), Description("Freezer 7"));
        // The logger took the computer's time with the configuration.
        EXPECT_LE(std::llabs(logger->Clock() - kNow), 5);

        const MvlogRun status = English(QStringLiteral("status"), line);
        ASSERT_EQ(status.status, 0) << status.err.toStdString();
        EXPECT_TRUE(status.out.contains(RunState(78))) << status.out.toStdString();

        const MvlogRun stop = English(QStringLiteral("stop"), line);
        ASSERT_EQ(stop.status, 0) << stop.err.toStdString();
        EXPECT_EQ(stop.out, RunState(76));
        // After a stop, mvlog prints text 76 and the logger is back to kSimNotStarted, the state a
        // new start needs.
        EXPECT_EQ(logger->RunState(), kSimNotStarted);

        // No start: now. Pairs not given keep the logger's limits, and its description stays.
        const MvlogRun restart =
            English(QStringLiteral("start"), line + QStringList{"--interval", "00:05"});
        ASSERT_EQ(restart.status, 0) << restart.err.toStdString();
        EXPECT_EQ(restart.out, RunState(77));
        s = logger->Summary();
        EXPECT_EQ(s.start, kNow);
        EXPECT_EQ(s.intervalMinutes, 5);
        EXPECT_EQ(s.tempLower, -500);
        EXPECT_EQ(s.tempUpper, 3025);
        EXPECT_EQ(s.humiLower, c.humiLower);
        EXPECT_EQ(s.humiUpper, c.humiUpper);
        EXPECT_EQ(logger->Description(), Description("Freezer 7"));

        // 0:0 turns an alarm off; the other pair stays.
        ASSERT_EQ(English(QStringLiteral("stop"), line).status, 0);
        // "--temp 0:0" writes 0 to both temperature fields. The humidity pair, not given, keeps
        // its earlier values.
        const MvlogRun off = English(QStringLiteral("start"),
                                     line + QStringList{"--interval", "00:05", "--temp", "0:0"});
        ASSERT_EQ(off.status, 0) << off.err.toStdString();
        s = logger->Summary();
        EXPECT_EQ(s.tempLower, 0);
        EXPECT_EQ(s.tempUpper, 0);
        EXPECT_EQ(s.humiLower, c.humiLower);
        EXPECT_EQ(s.humiUpper, c.humiUpper);

        // Each configuration and stop the logger took is in the audit trail, with its fields.
        const QList<QStringList> trail = AuditTrail().mid(trailBefore);
        QStringList actions;
        // A missing field 4 gives an empty string, which makes the list comparison fail instead of
        // crashing. The status command added no entry, so only the three starts and the two stops
        // appear, in the order they ran.
        for (const QStringList& entry : trail) actions << entry.value(4);
        EXPECT_EQ(actions, (QStringList{"configure", "stop", "configure", "stop", "configure"}));
        ASSERT_FALSE(trail.isEmpty());
        // Only the kind-4 rounds were given humidity limits, so only their first entry names them.
        // The limits are written with two decimals, as 20.00:80.50.
        const QString humidity =
            c.kind == 4 ? QStringLiteral(", humidity 20.00:80.50 %RH") : QString();
        // The first entry is the delayed start. Its details list the start to the minute, the
        // interval in minutes, the limits with two decimals and the description. startsWith allows
        // more text to follow.
        EXPECT_TRUE(trail[0].value(6).startsWith(
            QStringLiteral("start 2030-01-03 08:00, interval 90 min, temperature -5.00:30.25 C") +
            humidity + QStringLiteral(", description Freezer 7")))
            << trail[0].value(6).toStdString();
        EXPECT_NE(trail[0].value(5), QStringLiteral("-"));
        // Removes the simulated logger before the next case serves a new one.
        Unplug(server, c.usb);
    }
}

// Each case must fail with exit status 1 and text 101, after the logger was found. Nothing already
// on the logger may change: start, interval, limits, count, run state and description. A lower
// limit above the upper is refused. So is any limit whose hundredths do not fit the field: 700 F
// is about 371.1 C, or 37111 hundredths, more than a signed 16-bit field holds (at most 32767).
TEST_F(MvlogConfigTest, WrongAlarmLimitsWriteNothing) {
    const struct {
        bool usb;
        unsigned at;
        QStringList options;
    } cases[] = {
        {true, 4, {"--temp", "30:5"}},
        {true, 4, {"--temp", "0:400"}},  // 40000 hundredths: more than the field holds
        {true, 4, {"--humi", "80:20"}},
        {true, 4, {"--unit", "F", "--temp", "0:700"}},  // 371 degrees C
        {false, 5, {"--temp", "30:5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        auto logger = Logger(4);
        const SimSummary before = logger->Summary();
        auto server = Serve(c.usb, c.at, logger);
        ASSERT_TRUE(server);
        const MvlogRun run =
            English(QStringLiteral("start"),
                    Line(c.usb, c.at) + QStringList{"--interval", "00:30", "--description", "New"} +
                        c.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(LoadText(101) + QLatin1Char('\n'))) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // before was read before serving. Any partial write by the refused start would show up as
        // a difference here.
        const SimSummary after = logger->Summary();
        EXPECT_EQ(after.start, before.start);
        EXPECT_EQ(after.intervalMinutes, before.intervalMinutes);
        EXPECT_EQ(after.tempUpper, before.tempUpper);
        EXPECT_EQ(after.humiLower, before.humiLower);
        EXPECT_EQ(after.count, before.count);
        EXPECT_EQ(after.runState, before.runState);
        EXPECT_EQ(logger->Description(), Description("Cold room 3"));
        Unplug(server, c.usb);
    }
}

// A kind that cannot take the asked configuration ends with status 2 and the given message as the
// last line of stderr, the same status as a wrong command line. The interval must stay unchanged.
// For kind 2, with no extra options, stop is refused the same way and the run state is left as it
// was.
TEST_F(MvlogConfigTest, KindsThatTakeNoSuchConfiguration) {
    const struct {
        bool usb;
        unsigned at;
        int kind;
        QStringList options;
        QString message;
    } cases[] = {
        {true, 6, 2, {}, "a kind-2 logger cannot be configured over USB"},
        {false, 6, 2, {}, "a kind-2 logger cannot be configured over the serial line"},
        {false, 7, 3, {"--humi", "20:80"}, "a kind-3 logger has no humidity limits"},
        {true, 7, 1, {"--description", "x"}, "a kind-1 logger keeps no description"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        auto logger = Logger(c.kind);
        const SimSummary before = logger->Summary();
        auto server = Serve(c.usb, c.at, logger);
        ASSERT_TRUE(server);
        const MvlogRun run =
            English(QStringLiteral("start"),
                    Line(c.usb, c.at) + QStringList{"--interval", "00:30"} + c.options);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.endsWith(QStringLiteral("mvlog: ") + c.message + QLatin1Char('\n')))
            << run.err.toStdString();
        EXPECT_EQ(logger->Summary().intervalMinutes, before.intervalMinutes);
        if (c.options.isEmpty()) {
            EXPECT_EQ(English(QStringLiteral("stop"), Line(c.usb, c.at)).status, 2);
            EXPECT_EQ(logger->RunState(), before.runState);
        }
        Unplug(server, c.usb);
    }
}

// The logger's clock is first set to a wrong time, 2029-05-06 07:08. A successful clock command
// must move it to kNow, within 5 seconds, and add exactly one "clock" entry to the audit trail. A
// refused one leaves the wrong time, exits with status 1 and adds no entry. Text 131 is the
// message expected on success.
TEST_F(MvlogConfigTest, ClockSetsTheLoggersClockWhereItHasARecord) {
    const time64 wrong = MakeLocalTime(LocalFields{2029, 5, 6, 7, 8, 0});
    const struct {
        bool usb;
        unsigned at;
        int kind;
        QString identity;  // empty: the kind's usual one
        int status;
        QString message;
    } cases[] = {
        {true, 8, 1, "U9900012345", 0, LoadText(131)},
        {false, 8, 3, {}, 0, LoadText(131)},
        // Identity characters 2 and 3 name no model: no record is written.
        {true, 9, 3, "UT990012345", 1,
         "mvlog: the logger UT990012345 takes no clock record over USB: its identity names no "
         "model"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        // An empty identity keeps the one GenerateSampleRecording gave; only the third case
        // replaces it.
        auto logger = Logger(c.kind, c.identity);
        logger->SetClock(wrong);
        auto server = Serve(c.usb, c.at, logger);
        ASSERT_TRUE(server);
        const qsizetype trailBefore = AuditTrail().size();
        const MvlogRun run = English(QStringLiteral("clock"), Line(c.usb, c.at));
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(run.err.endsWith(c.message + QLatin1Char('\n'))) << run.err.toStdString();
        // The clock is checked against kNow or against the wrong time, depending on whether the
        // case expects success.
        EXPECT_LE(std::llabs(logger->Clock() - (c.status == 0 ? kNow : wrong)), 5);
        // A clock set is in the audit trail; one refused is not.
        const QList<QStringList> trail = AuditTrail().mid(trailBefore);
        ASSERT_EQ(trail.size(), c.status == 0 ? 1 : 0);
        if (c.status == 0) {
            EXPECT_EQ(trail[0].value(4), QStringLiteral("clock"));
        }
        Unplug(server, c.usb);
    }
}

}  // namespace
