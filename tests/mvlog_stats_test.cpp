/*
 * Tests mvlog stats on the three-reading kind-1 recording and on a generated recording with
 * humidity. It checks the tab-separated figure lines in English and Chinese, in Celsius and
 * Fahrenheit, that the activation energy moves only the mean kinetic temperature, and the line
 * each zone adds. It also checks the statuses and messages for refused files and command lines.
 * Every run goes through Mvlog, which captures both streams: status 1 marks a file that cannot be
 * read, and 2 a wrong command line or zone file.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include "mvlog_run.h"
#include "recording/sample_recording.h"
#include "test_support.h"

namespace {

class MvlogStatsTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    // 4.10, 5.25, -3.50 every 30 minutes from 2020-03-05 08:30, limits 0..5.
    QString Kind1() {
        auto r = NewRecording();
        FillKind1(*r);
        // The space in the file name means every run passes a path containing a space as a single
        // argument.
        return SaveRecording(*r, dir, QStringLiteral("cold room.mvrd"));
    }
    // Builds "stats PATH" followed by the given options, so the path always comes second.
    static QStringList Args(std::initializer_list<const char*> args, const QString& path) {
        QStringList list{QStringLiteral("stats"), path};
        for (const char* a : args) list.append(QString::fromUtf8(a));
        return list;
    }
};

TEST_F(MvlogStatsTest, OneLinePerFigureInEachLanguageAndUnit) {
    const QString path = Kind1();
    const MvlogRun en = Mvlog(Args({"--lang", "en", "--unit", "C"}, path));
    EXPECT_EQ(en.status, 0);
    EXPECT_TRUE(en.err.isEmpty());
    // The mean is 5.85 / 3 = 1.95. The standard deviation divides by the count: the deviations
    // 2.15, 3.30 and -5.45 square to a total of 45.215, which divided by 3 is 15.07, with root
    // 3.88. Each reading stands for its 30 minutes, so 5.25 against the upper limit of 5 gives
    // 0.25 × 0.5 h = 0.125 degree-hours, printed 0.12. The -3.50 reading gives 1.75, and one
    // reading in range out of three gives 33.33%.
    EXPECT_EQ(en.out, QStringLiteral(u"readings\t3\n"
                                     u"temperature mean\t1.95°C\n"
                                     u"temperature std dev\t3.88°C\n"
                                     u"mean kinetic temperature\t2.77°C\n"
                                     u"above upper temperature limit\t1 readings, 30 min, longest "
                                     u"30 min, first 2020-03-05 09:00, 0.12 degree-hours\n"
                                     u"below lower temperature limit\t1 readings, 30 min, longest "
                                     u"30 min, first 2020-03-05 09:30, 1.75 degree-hours\n"
                                     u"temperature in range\t33.33%\n"));

    const MvlogRun zh = Mvlog(Args({"--lang", "zh", "--unit", "F"}, path));
    EXPECT_EQ(zh.status, 0);
    const QStringList lines = zh.out.split(QLatin1Char('\n'));
    // Seven lines, plus the empty part after the final newline, make eight parts.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral(u"数据条数\t3"));
    // Temperatures convert with an offset: 2.77 × 1.8 + 32 = 36.99 °F. Degree-hours scale by 1.8
    // alone, so 1.75 becomes 3.15.
    EXPECT_EQ(lines[3], QStringLiteral(u"平均动力学温度\t36.99°F"));
    EXPECT_EQ(lines[5], QStringLiteral(u"低于温度报警下限\t1 条，30 分钟，最长 30 分钟，首次 "
                                       u"2020-03-05 09:30，3.15 度·小时"));
}

// 83.144 gives the same 2.77°C as a run without the option. A lower energy weights the warm
// reading less and lowers the figure, a higher one raises it, while the arithmetic mean stays
// 1.95.
TEST_F(MvlogStatsTest, ActivationEnergyMovesOnlyTheMkt) {
    const QString path = Kind1();
    const struct {
        const char* energy;
        const char16_t* mkt;
    } cases[] = {{"40", u"2.35°C"}, {"83.144", u"2.77°C"}, {"150", u"3.27°C"}};
    for (const auto& c : cases) {
        const MvlogRun run =
            Mvlog(Args({"--lang", "en", "--unit", "C", "--activation-energy", c.energy}, path));
        EXPECT_EQ(run.status, 0);
        const QStringList lines = run.out.split(QLatin1Char('\n'));
        EXPECT_EQ(lines[3],
                  QStringLiteral("mean kinetic temperature\t") + QString::fromUtf16(c.mkt))
            << c.energy;
        EXPECT_EQ(lines[1], QStringLiteral(u"temperature mean\t1.95°C"));
    }
}

TEST_F(MvlogStatsTest, KindFourAddsTheHumidityLines) {
    auto r = NewRecording();
    SampleSpec spec;
    spec.count = 100;
    GenerateSampleRecording(*r, spec);
    // The sample generator is asked for 100 readings, which the readings line must report; at
    // least one line must end in %RH.
    const QString path = SaveRecording(*r, dir, QStringLiteral("th.mvrd"));
    const MvlogRun run = Mvlog(Args({"--lang", "en"}, path));
    EXPECT_EQ(run.status, 0);
    QStringList captions;
    // The caption is the part before the first tab. SkipEmptyParts drops the empty part after the
    // final newline.
    for (const QString& line : run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        captions.append(line.section(QLatin1Char('\t'), 0, 0));
    EXPECT_EQ(captions,
              QStringList({"readings", "temperature mean", "temperature std dev",
                           "mean kinetic temperature", "above upper temperature limit",
                           "below lower temperature limit", "temperature in range", "humidity mean",
                           "humidity std dev", "above upper humidity limit",
                           "below lower humidity limit", "humidity in range"}));
    EXPECT_TRUE(run.out.contains(QStringLiteral("readings\t100\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("%RH\n")));
}

TEST_F(MvlogStatsTest, WrongFilesAndCommandLines) {
    // A file of 200 "x" bytes is refused for its header, while a path that does not exist is
    // refused by the system.
    const QString bad = WriteFile(dir, QStringLiteral("bad.mvrd"), QByteArray(200, 'x'));
    const QString none = dir.filePath(QStringLiteral("none.mvrd"));
    for (const auto& [path, why] : {std::pair{bad, "not a recording (bad header)"},
                                    std::pair{none, "No such file or directory"}}) {
        const MvlogRun run = Mvlog(Args({"--lang", "en"}, path));
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.out.isEmpty());
        // Open failures give status 1, nothing on standard output, and one line naming the path
        // and the reason.
        EXPECT_EQ(run.err, QStringLiteral(" Failure to open this file : ") + path +
                               QStringLiteral(": ") + QLatin1String(why) + QLatin1Char('\n'));
    }
    const QString path = Kind1();
    // Each of these is a command-line error, which gets status 2 and the short form
    // OneLineAndTryHelp checks. The cases are a missing path, two paths, a missing or non-numeric
    // energy, energies just outside 40 to 150, and info, which does not take the option.
    const QStringList wrong[] = {
        {QStringLiteral("stats")},
        {QStringLiteral("stats"), path, path},
        Args({"--activation-energy"}, path),
        Args({"--activation-energy", "39.9"}, path),
        Args({"--activation-energy", "150.1"}, path),
        Args({"--activation-energy", "eighty"}, path),
        {QStringLiteral("info"), path, QStringLiteral("--activation-energy"), QStringLiteral("80")},
    };
    for (const QStringList& args : wrong) {
        const MvlogRun run = Mvlog(args);
        EXPECT_EQ(run.status, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(OneLineAndTryHelp(run.err)) << run.err.toStdString();
    }
}

// Both zone lines follow the seven figures, whatever the language or unit. The file's thresholds
// are read as degrees C even under --unit F.
TEST_F(MvlogStatsTest, ZonesAddALineEachAfterTheFiguresInEitherLanguage) {
    const QString path = Kind1();
    const QString zones = WriteFile(dir, QStringLiteral("zones.txt"),
                                    "# the file's thresholds are degrees C whatever --unit says\n"
                                    "temperature above 5.0 single 0 warm 5C\n"
                                    "temperature below 0 cumulative 30\n");
    const MvlogRun plain = Mvlog(Args({"--lang", "en", "--unit", "C"}, path));
    for (const char* lang : {"en", "zh"}) {
        const MvlogRun run = Mvlog(Args({"--lang", lang, "--unit", "F", "--zones"}, path) << zones);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Seven figure lines plus one per zone.
        ASSERT_EQ(lines.size(), 9) << lang;
        // A named zone is shown by its name. The 5.25 reading is 30 minutes above 5.0 with no
        // delay, so this zone triggers at that reading's time, 09:00.
        EXPECT_EQ(lines[7], QStringLiteral("zone warm 5C\ttriggered, 30 min beyond, 1 events, "
                                           "longest 30 min, first 2020-03-05 09:00, triggered "
                                           "at 2020-03-05 09:00"));
        // Exactly 30 minutes below is not longer than 30.
        EXPECT_EQ(lines[8], QStringLiteral("zone temperature below 0.00 cumulative 30\tnot "
                                           "triggered, 30 min beyond, 1 events, longest 30 min, "
                                           "first 2020-03-05 09:30"));
    }
    // Without --zones, what stats always printed; the presets by name.
    EXPECT_EQ(plain.out.count(QLatin1Char('\n')), 7);
    // "limits" makes zones from the recording's own 0..5 limits, the upper one single with no
    // delay. Only the start, "readings\t3", is compared with the plain run.
    const MvlogRun limits = Mvlog(Args({"--lang", "en", "--zones", "limits"}, path));
    EXPECT_TRUE(limits.out.startsWith(plain.out.left(10)));
    EXPECT_TRUE(
        limits.out.contains(QStringLiteral("\nzone temperature above 5.00 single 0\t"
                                           "triggered, 30 min beyond, 1 events")));
    // "2-8" gives an upper zone at 8.00, cumulative 60, which none of the three readings reaches:
    // 0 minutes, 0 events and no first time.
    const MvlogRun fridge = Mvlog(Args({"--zones", "2-8"}, path));
    EXPECT_TRUE(
        fridge.out.contains(QStringLiteral("\nzone temperature above 8.00 cumulative 60\t"
                                           "not triggered, 0 min beyond, 0 events, "
                                           "longest 0 min\n")));
}

TEST_F(MvlogStatsTest, ZoneFilesThatCannotBeUsedAreRefusedByLine) {
    const QString path = Kind1();
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"temperature above 8 single 0\n\ntemperature above 8 single\n",
         "line 3: a zone is QUANTITY SIDE THRESHOLD MODE DELAY_MINUTES [NAME], five fields at "
         "least"},
        {"temperature above eight single 0\n", "line 1: the threshold is a number"},
        // A kind-1 logger records no humidity.
        {"# fridge\ntemperature above 8 single 0\nhumidity above 70 single 0 damp\n",
         "line 3: a humidity zone, but this logger records no humidity"},
    };
    for (const auto& c : cases) {
        const QString zones = WriteFile(dir, QStringLiteral("z.txt"), c.text);
        const MvlogRun run = Mvlog(Args({"--zones"}, path) << zones);
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("mvlog: ") + zones + QLatin1Char(' ') +
                                       QLatin1String(c.message)))
            << run.err.toStdString();
    }
    // A zone file that cannot be opened, or a folder given in its place, is a file failure with
    // status 1, not a command-line error.
    const MvlogRun missing = Mvlog(Args({"--zones", "no-such-zones.txt"}, path));
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("No such file or directory")));
    const MvlogRun folder = Mvlog(Args({"--zones"}, path) << dir.path());
    EXPECT_EQ(folder.status, 1) << folder.err.toStdString();
    const MvlogRun elsewhere =
        Mvlog({QStringLiteral("info"), path, QStringLiteral("--zones"), QStringLiteral("2-8")});
    EXPECT_EQ(elsewhere.status, 2);
}

}  // namespace
