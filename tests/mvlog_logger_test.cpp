// mvlog download and mvlog status against simulated loggers, run in-process.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mvlog_commands.h"
#include "mvlog_run.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/system_language.h"
#include "recording/local_time.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "session/kept_downloads.h"
#include "sim_folder.h"
#include "sim_logger.h"
#include "sim_server.h"
#include "test_support.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

namespace {

// Every logger here holds count readings of the given kind, 10 minutes apart from 2026-11-01
// 08:00. A recording generated from the same spec is the exact copy each download is checked
// against.
SampleSpec Spec(int kind, int count) {
    SampleSpec spec;
    spec.kind = kind;
    spec.count = count;
    spec.intervalMinutes = 10;
    spec.start = {2026, 11, 1, 8, 0, 0};
    return spec;
}

// Runs the test with a fresh working folder, where files without a folder are saved.
class MvlogLoggerTest : public ::testing::Test {
  protected:
    // Each test runs with a fresh temporary folder as the current folder, so a file name without a
    // folder is saved there and counted there. The kept-downloads folder is emptied, so copies
    // left by earlier tests do not count.
    void SetUp() override {
        m_oldCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        QDir(KeptDownloadsFolder()).removeRecursively();
    }
    // The names in the data folder's downloads, hidden ones too.
    static QStringList Kept() {
        // Hidden and system entries are listed too, so no file the download leaves behind escapes
        // the count.
        return QDir(KeptDownloadsFolder())
            .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Restores the old current folder here, before work is destroyed, so the process is not left
    // in a folder that is about to be removed.
    void TearDown() override { QDir::setCurrent(m_oldCurrent); }

    QTemporaryDir work;

  private:
    QString m_oldCurrent;
};

// Two cases: USB in English with the default name, and serial port 2 in Chinese with "-o
// sub/trip". Each must save every reading unchanged, keep a copy in the data folder and report
// archiving. The last three stderr lines must appear in the order kept, saved, archived.
TEST_F(MvlogLoggerTest, DownloadSavesExactlyTheLoggersReadings) {
    const struct {
        bool usb;
        unsigned at;
        int kind;
        int count;
        QStringList args;
        QString file;  // expected, relative to the working folder
        quint16 language;
    } cases[] = {
        // Over USB; the default name is the logger's identity.
        {true, 1, 4, 20, {QStringLiteral("--usb")}, QString(), kLanguageEnglish},
        // A named serial port; the extension is added to a name without it.
        {false,
         2,
         3,
         50,
         {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("-o"),
          QStringLiteral("sub/trip")},
         QStringLiteral("sub/trip.mvrd"),
         kLanguageChinese},
    };
    // "sub" must exist before the second case, whose output name "sub/trip" is relative to the
    // working folder.
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("sub")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const SampleSpec spec = Spec(c.kind, c.count);
        auto server = Serve(c.usb, c.at, SimLogger::Generate(spec));
        ASSERT_TRUE(server);
        auto expected = NewRecording();
        GenerateSampleRecording(*expected, spec);
        // With no "-o", the file is named after the logger's identity plus ".mvrd", saved in the
        // working folder.
        const QString file = c.file.isEmpty() ? expected->m_id + QStringLiteral(".mvrd") : c.file;

        const QStringList args{
            QStringLiteral("download"), QStringLiteral("--lang"),
            c.language == kLanguageChinese ? QStringLiteral("zh") : QStringLiteral("en")};
        const MvlogRun run = Mvlog(args + c.args);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Text 28 must appear in the chosen language as a whole stderr line.
        EXPECT_TRUE(lines.contains(LoadText(28, c.language))) << run.err.toStdString();
        // A copy went to the data folder first, then the file was saved, then the download
        // went into the archive (a slow database holds back no file).
        const QString kept = KeptDownloadsFolder() + QLatin1Char('/') +
                             RecordingBaseName(*expected) + QStringLiteral(".mvrd");
        // The kept copy's name comes from RecordingBaseName, not from the output name, so the two
        // can differ.
        EXPECT_EQ(lines.value(lines.size() - 3),
                  LoadOwnText(OwnText::kDownloadKept, c.language).arg(kept));
        EXPECT_EQ(lines.value(lines.size() - 2),
                  LoadText(37, c.language) + QFileInfo(file).fileName());
        EXPECT_EQ(lines.value(lines.size() - 1),
                  LoadOwnText(OwnText::kDownloadArchived, c.language).arg(c.count));
        auto keptBack = NewRecording();
        ASSERT_TRUE(LoadRecording(*keptBack, kept));
        EXPECT_EQ(keptBack->m_shownCount, c.count);

        auto r = NewRecording();
        ASSERT_TRUE(LoadRecording(*r, QDir(work.path()).filePath(file)));
        EXPECT_EQ(r->m_id, expected->m_id);
        // Every temperature must match the generated recording exactly, and humidity too for
        // kKindTempHumi.
        ASSERT_EQ(r->m_shownCount, c.count);
        for (int i = 0; i < c.count; ++i) {
            ASSERT_EQ(r->m_temps[i], expected->m_temps[i]) << i;
            if (c.kind == kKindTempHumi) {
                ASSERT_EQ(r->m_humis[i], expected->m_humis[i]) << i;
            }
        }
        Unplug(server, c.usb);
    }
}

// With no "--usb" or "--port", mvlog finds the logger itself, over either line. An empty logger
// (count 0) is not an error: exit status 0, text 28, "no readings", and no file in the working
// folder.
TEST_F(MvlogLoggerTest, EmptyLoggerCompletesWithoutAFile) {
    // The first logger found, over either line.
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb);
        auto server = Serve(usb, 3, SimLogger::Generate(Spec(3, 0)));
        ASSERT_TRUE(server);
        const MvlogRun run =
            Mvlog({QStringLiteral("download"), QStringLiteral("--lang"), QStringLiteral("en")});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.err.contains(LoadText(28) + QLatin1Char('\n'))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("no readings"))) << run.err.toStdString();
        EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
        Unplug(server, usb);
    }
}

// The server removes the logger after 100 of 400 readings. The download must fail with status 1
// and save nothing in the working folder. Its last three stderr lines report how far it got, the
// kept file's path and that it was archived. The single kept file ends in "_partial.mvrd" and
// holds between 1 and 399 readings.
TEST_F(MvlogLoggerTest, LoggerPulledOutMidDownloadFailsWithoutAFile) {
    for (const bool usb : {true, false}) {
        SCOPED_TRACE(usb);
        auto server = Serve(usb, 7, SimLogger::Generate(Spec(3, 400)), {.removeAfter = 100});
        ASSERT_TRUE(server);
        const MvlogRun run =
            Mvlog({QStringLiteral("download"), QStringLiteral("--lang"), QStringLiteral("en")});
        EXPECT_EQ(run.status, 1);
        const QStringList lines = run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The status line tells how far the download came before the logger went, then where
        // what arrived was kept, marked partial, and that the archive has it.
        EXPECT_TRUE(
            lines.value(lines.size() - 3).startsWith(QStringLiteral(" Download incomplete: ")))
            << run.err.toStdString();
        EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
        const QStringList kept = Kept();
        ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(kept[0].endsWith(QStringLiteral("_partial.mvrd"))) << kept[0].toStdString();
        const QString path = KeptDownloadsFolder() + QLatin1Char('/') + kept[0];
        EXPECT_EQ(lines.value(lines.size() - 2),
                  LoadOwnText(OwnText::kDownloadKept, kLanguageEnglish).arg(path));
        EXPECT_TRUE(lines.value(lines.size() - 1).startsWith(QStringLiteral(" Archived: ")));
        auto r = NewRecording();
        ASSERT_TRUE(LoadRecording(*r, path));
        EXPECT_GT(r->m_shownCount, 0);
        EXPECT_LT(r->m_shownCount, 400);
        // Cleared so the next iteration again finds exactly one kept file.
        QDir(KeptDownloadsFolder()).removeRecursively();
        // The run itself was told of the removal: nothing is left over.
        server.reset();
    }
}

// Both cases use "--no-keep -o trip.mvrd" in one working folder. The complete download leaves
// trip.mvrd. The one cut short after 100 readings fails with status 1, and the single file still
// counted is the first case's trip.mvrd, so it added none. Neither case leaves anything in the
// data folder.
TEST_F(MvlogLoggerTest, NoKeepWritesOnlyTheFileAskedFor) {
    // Complete with -o, and cut short: neither leaves a copy in the data folder, and the one
    // cut short adds nothing to the working folder either.
    const struct {
        SimFaults faults;
        int status;
        int files;  // in the working folder afterwards
    } cases[] = {{{}, 0, 1}, {{.removeAfter = 100}, 1, 1}};
    for (const auto& c : cases) {
        auto server = Serve(true, 9, SimLogger::Generate(Spec(3, 400)), c.faults);
        ASSERT_TRUE(server);
        const MvlogRun run =
            Mvlog({QStringLiteral("download"), QStringLiteral("--usb"), QStringLiteral("--no-keep"),
                   QStringLiteral("-o"), QStringLiteral("trip.mvrd")});
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files).size(), c.files);
        EXPECT_TRUE(Kept().isEmpty()) << Kept().join(QLatin1Char(' ')).toStdString();
        // A logger that went away mid-download is already gone, so the server is only released; a
        // complete one is unplugged.
        if (c.status == 0)
            Unplug(server, true);
        else
            server.reset();
    }
}

// MOLVANE_ARCHIVE names a folder here, which cannot be opened as an archive. The download still
// succeeds, says "kept, not yet archived", and one file waits in the data folder despite
// "--no-keep".
TEST_F(MvlogLoggerTest, DownloadWaitsForAnArchiveOutOfReachThenSyncCatchesUp) {
    // Keeping off and the archive away: the download waits in the data folder all the same,
    // and the next sync takes it in and leaves it marked.
    const QString away = work.filePath(QStringLiteral("away"));
    QDir().mkpath(away);  // a folder cannot be opened as an archive
    qputenv("MOLVANE_ARCHIVE", away.toUtf8());
    auto server = Serve(true, 9, SimLogger::Generate(Spec(3, 400)), {});
    ASSERT_TRUE(server);
    const MvlogRun run =
        Mvlog({QStringLiteral("download"), QStringLiteral("--usb"), QStringLiteral("--no-keep"),
               QStringLiteral("-o"), QStringLiteral("trip.mvrd")});
    // Unset at once, so later runs in this test use only the archive they name.
    qunsetenv("MOLVANE_ARCHIVE");
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("kept, not yet archived")))
        << run.err.toStdString();
    ASSERT_EQ(Kept().size(), 1) << Kept().join(QLatin1Char(' ')).toStdString();
    Unplug(server, true);

    // Either the sync or the next download that reaches the archive takes it in.
    for (const bool bySync : {false, true}) {
        // Each way uses its own database file: b.sqlite for the next download, a.sqlite for sync.
        const QString db =
            work.filePath(bySync ? QStringLiteral("a.sqlite") : QStringLiteral("b.sqlite"));
        if (bySync) {
            const MvlogRun sync = Mvlog(
                {QStringLiteral("archive"), QStringLiteral("sync"), QStringLiteral("--db"), db});
            EXPECT_EQ(sync.status, 0) << sync.err.toStdString();
            // Sync into a.sqlite reports 400 in both of its last two fields, matching the waiting
            // download's 400 readings.
            EXPECT_TRUE(sync.out.endsWith(QStringLiteral("\t400\t400\n")))
                << sync.out.toStdString();
        } else {
            auto next = Serve(true, 9, SimLogger::Generate(Spec(3, 20)), {});
            ASSERT_TRUE(next);
            // A second logger, downloaded with b.sqlite as its archive, takes in the waiting
            // download as well.
            qputenv("MOLVANE_ARCHIVE", db.toUtf8());
            const MvlogRun download = Mvlog({QStringLiteral("download"), QStringLiteral("--usb"),
                                             QStringLiteral("--no-keep"), QStringLiteral("-o"),
                                             QStringLiteral("next.mvrd")});
            qunsetenv("MOLVANE_ARCHIVE");
            EXPECT_EQ(download.status, 0) << download.err.toStdString();
            Unplug(next, true);
        }
        // A second sync into the same database prints nothing: nothing is left waiting for it.
        const MvlogRun again =
            Mvlog({QStringLiteral("archive"), QStringLiteral("sync"), QStringLiteral("--db"), db});
        EXPECT_EQ(again.status, 0);
        EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
    }
}

// No logger is served. Both commands fail with status 1 and the matching message on stderr, and
// nothing on stdout. Port 77 is reported as COM77. No file appears in the working folder.
TEST_F(MvlogLoggerTest, NoLoggerFailsWithAMessage) {
    const struct {
        QStringList options;
        QString message;
    } cases[] = {
        {{}, QStringLiteral("mvlog: no logger found\n")},
        {{QStringLiteral("--usb")}, QStringLiteral("mvlog: no logger on USB\n")},
        {{QStringLiteral("--port"), QStringLiteral("77")},
         QStringLiteral("mvlog: port COM77 cannot be opened\n")},
    };
    for (const QString& command : {QStringLiteral("download"), QStringLiteral("status")}) {
        for (const auto& c : cases) {
            const MvlogRun run = Mvlog(QStringList{command} + c.options);
            EXPECT_EQ(run.status, 1) << command.toStdString();
            EXPECT_TRUE(run.err.endsWith(c.message)) << run.err.toStdString();
            EXPECT_TRUE(run.out.isEmpty());
        }
    }
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::Files).isEmpty());
}

// An identity is eleven bytes from the device: control characters in it are escaped in every
// output line and never reach a file name; those the recording file cannot hold stop a download
// before it starts.
TEST_F(MvlogLoggerTest, IdentityWithControlCharactersIsEscapedAndNamedSafely) {
    // Eleven characters: U, ESC, CR, TAB and seven digits. shown is the same text with those three
    // control characters escaped as \x1b, \r and \t.
    const QString id = QStringLiteral("U\x1b\r\t1234567");
    const QString shown = QStringLiteral("U\\x1b\\r\\t1234567");
    auto recording = NewRecording();
    GenerateSampleRecording(*recording, Spec(1, 20));
    recording->m_id = id;
    auto server = Serve(true, 6, std::make_shared<SimLogger>(*recording));
    ASSERT_TRUE(server);

    const MvlogRun status =
        Mvlog({QStringLiteral("status"), QStringLiteral("--at"), QStringLiteral("usb:6"),
               QStringLiteral("--lang"), QStringLiteral("en")});
    EXPECT_EQ(status.status, 0) << status.err.toStdString();
    // "--at usb:6" picks the logger by line and number, the same address the loggers list prints
    // first.
    EXPECT_TRUE(status.out.startsWith(QStringLiteral("identity\t") + shown + QLatin1Char('\n')))
        << status.out.toStdString();
    const MvlogRun loggers =
        Mvlog({QStringLiteral("loggers"), QStringLiteral("--lang"), QStringLiteral("en")});
    EXPECT_TRUE(loggers.out.startsWith(QStringLiteral("usb:6\tusb\t") + shown + QLatin1Char('\t')))
        << loggers.out.toStdString();

    const MvlogRun download = Mvlog({QStringLiteral("download"), QStringLiteral("--at"),
                                     QStringLiteral("usb:6"), QStringLiteral("--no-keep")});
    EXPECT_EQ(download.status, 0) << download.err.toStdString();
    // In the file name, each of the three control characters becomes '_', giving
    // "U___1234567.mvrd".
    EXPECT_EQ(QDir(work.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("U___1234567.mvrd")});
    Unplug(server, true);

    // Past the fourth character the file holds only digits, '-', '.' and blanks.
    recording->m_id = QStringLiteral("U250\x1b\r12345");
    server = Serve(true, 6, std::make_shared<SimLogger>(*recording));
    ASSERT_TRUE(server);
    const MvlogRun refused =
        Mvlog({QStringLiteral("download"), QStringLiteral("--at"), QStringLiteral("usb:6"),
               QStringLiteral("-o"), QStringLiteral("refused")});
    // The download is refused before any reading is sent: status 1, the escaped identity on
    // stderr, zero readings sent and no refused.mvrd.
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("U250\\x1b\\r12345")))
        << refused.err.toStdString();
    EXPECT_EQ(server->ReadingsSent(), 0);
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("refused.mvrd"))));
    Unplug(server, true);
}

// Each line ends with status 2 and a one-line message with the help hint. Options are refused when
// they conflict ("--usb" with "--port"), when the port is out of range (0 and 257), when they do
// not belong to the command, or when a bare file name is given to download.
TEST_F(MvlogLoggerTest, WrongCommandLines) {
    const QStringList wrong[] = {
        {QStringLiteral("download"), QStringLiteral("--usb"), QStringLiteral("--port"),
         QStringLiteral("1")},
        {QStringLiteral("download"), QStringLiteral("--port"), QStringLiteral("0")},
        {QStringLiteral("download"), QStringLiteral("--port"), QStringLiteral("257")},
        {QStringLiteral("download"), QStringLiteral("x.mvrd")},
        {QStringLiteral("status"), QStringLiteral("-o"), QStringLiteral("x.mvrd")},
        {QStringLiteral("info"), QStringLiteral("--usb"), QStringLiteral("x.mvrd")},
        {QStringLiteral("status"), QStringLiteral("--no-keep")},
    };
    for (const QStringList& args : wrong) {
        const MvlogRun run = Mvlog(args);
        EXPECT_EQ(run.status, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(OneLineAndTryHelp(run.err)) << run.err.toStdString();
    }
}

// Output must be exactly five lines, anchored at both ends, in order: identity, kind, clock, run
// state and battery. Seconds are matched with \d\d because the clock may move on by the time it is
// read. Over USB no clock is shown, only "not available over USB". Run-state texts 78, 77 and 76
// are checked against kSimStartDelayed, kSimStarted and kSimNotStarted.
TEST_F(MvlogLoggerTest, StatusShowsIdentityClockRunStateAndBattery) {
    const struct {
        bool usb;
        unsigned at;
        int kind;
        int runState;
        int battery;
        quint16 language;
        QString clock;  // pattern
        unsigned runStateText;
    } cases[] = {
        {false, 4, 3, kSimStartDelayed, 5, kLanguageEnglish,
         QStringLiteral("2030-1-2 03:04:\\d\\d"), 78},
        {false, 5, 4, kSimStarted, 6, kLanguageChinese, QStringLiteral("2030-1-2 03:04:\\d\\d"),
         77},
        {true, 6, 4, kSimNotStarted, 7, kLanguageEnglish, QStringLiteral("not available over USB"),
         76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        auto logger = std::shared_ptr<SimLogger>(SimLogger::Generate(Spec(c.kind, 10)));
        logger->SetRunState(c.runState);
        logger->SetBattery(c.battery);
        logger->SetClock(MakeLocalTime(LocalFields{2030, 1, 2, 3, 4, 0}));
        auto server = Serve(c.usb, c.at, logger);
        ASSERT_TRUE(server);
        const QString lang =
            c.language == kLanguageChinese ? QStringLiteral("zh") : QStringLiteral("en");
        const QStringList line = c.usb
                                     ? QStringList{QStringLiteral("--usb")}
                                     : QStringList{QStringLiteral("--port"), QString::number(c.at)};
        const MvlogRun run =
            Mvlog(QStringList{QStringLiteral("status"), QStringLiteral("--lang"), lang} + line);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        // The two-argument arg fills %3 with the clock pattern and %4 with the run-state text in
        // one call. The identity and texts go into the pattern unescaped; the clock pattern's \d\d
        // works as a pattern.
        const QRegularExpression expected(
            QStringLiteral("^identity\\t%1\\nkind\\t%2\\nclock\\t%3\\nrun state\\t%4\\n"
                           "battery\\t%5\\n$")
                .arg(QString::fromLatin1(logger->Identity()))
                .arg(c.kind)
                .arg(c.clock, LoadText(c.runStateText, c.language))
                .arg(c.battery));
        EXPECT_TRUE(expected.match(run.out).hasMatch()) << run.out.toStdString();
        // Text 3 must appear on stderr in the chosen language.
        EXPECT_TRUE(run.err.contains(LoadText(3, c.language))) << run.err.toStdString();
    }
}

}  // namespace

namespace {

// Asked to sign, the download and its kept copy get signatures the station key verifies;
// without a usable key the logger is not even read.
TEST_F(MvlogLoggerTest, SignedDownloadSignsTheFileAndTheKeptCopy) {
    QTemporaryDir config;
    // Points the config folder at an empty temporary one, so at first there is no station key and
    // "key new" later writes its key there.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const SampleSpec spec = Spec(4, 30);
    auto server = Serve(true, 1, SimLogger::Generate(spec));
    ASSERT_TRUE(server);
    const QStringList args{QStringLiteral("download"), QStringLiteral("--usb"),
                           QStringLiteral("-o"), QStringLiteral("trip.mvrd"),
                           QStringLiteral("--sign")};
    // "--sign" with no key fails with status 1 and the "cannot be signed" message. Neither
    // trip.mvrd nor a kept copy is written.
    const MvlogRun unsigned_ = Mvlog(args);
    EXPECT_EQ(unsigned_.status, 1);
    EXPECT_TRUE(unsigned_.err.contains(QStringLiteral("nothing written, as it cannot be signed")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("trip.mvrd")));
    EXPECT_TRUE(Kept().isEmpty());

    ASSERT_EQ(Mvlog({QStringLiteral("key"), QStringLiteral("new")}).status, 0);
    const MvlogRun run = Mvlog(args);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The public key that "key new" wrote under the config folder, passed to verify with "--key".
    const QString pub = config.filePath(QStringLiteral("molvane-velquist/station.pub"));
    // Both filters keep only names ending in mvrd, the downloaded recording, out of the kept
    // folder's files.
    const QStringList kept = Kept().filter(QStringLiteral(".mvrd"));
    ASSERT_FALSE(kept.isEmpty());
    for (const QString& file :
         {QStringLiteral("trip.mvrd"),
          KeptDownloadsFolder() + QLatin1Char('/') +
              kept.filter(QRegularExpression(QStringLiteral("mvrd$"))).value(0)}) {
        const MvlogRun verify =
            Mvlog({QStringLiteral("verify"), file, QStringLiteral("--key"), pub});
        EXPECT_EQ(verify.status, 0) << file.toStdString() << verify.err.toStdString();
        EXPECT_TRUE(verify.out.contains(QStringLiteral("readings sha-256\t")));
        // Both signatures carry the download's entry as the trail's head.
        EXPECT_TRUE(
            verify.out.contains(QRegularExpression(QStringLiteral(", audit \\d+ [0-9a-f]{64}\n"))))
            << verify.out.toStdString();
    }
    // The download is in the audit trail with its file, then its import into the archive.
    const QStringList trail =
        Mvlog({QStringLiteral("audit")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(trail.size(), 2);
    // The last two trail entries must be the download and then its import into the archive.
    const QStringList download = trail[trail.size() - 2].split(QLatin1Char('\t'));
    const QStringList import = trail.back().split(QLatin1Char('\t'));
    EXPECT_EQ(download.value(4), QStringLiteral("download"));
    // The kept path in the details is absolute, so it starts with '/'.
    EXPECT_TRUE(download.value(6).startsWith(QStringLiteral("readings 30, kept as /")));
    // Field 7 of the download entry is the hex SHA-256 of the saved trip.mvrd.
    EXPECT_EQ(download.value(7),
              QString::fromLatin1(QCryptographicHash::hash(ReadFile(QStringLiteral("trip.mvrd")),
                                                           QCryptographicHash::Sha256)
                                      .toHex()));
    EXPECT_EQ(import.value(4), QStringLiteral("import"));
    // The import carries the same field 5 as the download it came from.
    EXPECT_EQ(import.value(5), download.value(5));
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
