// What mvlog and the writers write to: never a file the command reads (also through a hard or
// symbolic link, or as standard output), and never through a symbolic link it may not follow,
// as another user plants them in a shared folder. Real links in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "mvlog_commands.h"
#include "mvlog_run.h"
#include "platform/save_file.h"
#include "test_support.h"

namespace {

// The uid of "nobody", owner of a folder that is not the user's when the tests run as root.
constexpr uid_t kNobody = 65534;

class OutputFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("MOLVANE_STATION", "desk-1");
        auto r = NewRecording();
        FillKind1(*r);
        recording = SaveRecording(*r, dir, QStringLiteral("k1.mvrd"));
        bytes = ReadFile(recording);
    }
    void TearDown() override { qunsetenv("MOLVANE_STATION"); }
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Link(const QString& name, const QString& target) const {
        EXPECT_TRUE(QFile::link(target, Path(name))) << name.toStdString();
        return Path(name);
    }
    static MvlogRun Run(QStringList args) {
        args << QStringLiteral("--lang") << QStringLiteral("en") << QStringLiteral("--unit")
             << QStringLiteral("C");
        return Mvlog(args);
    }
    static bool IsLink(const QString& path) { return QFileInfo(path).isSymLink(); }

    QTemporaryDir dir;
    QString recording;
    QByteArray bytes;
};

TEST_F(OutputFilesTest, AnOutputThatIsAnInputIsRefusedWithNothingWritten) {
    const QString zones =
        WriteFile(dir, QStringLiteral("zones.txt"), "temperature above 5 single 0\n");
    ASSERT_TRUE(QFile::link(recording, Path(QStringLiteral("soft.pdf"))));
    ASSERT_EQ(::link(QFile::encodeName(recording).constData(),
                     QFile::encodeName(Path(QStringLiteral("hard.csv"))).constData()),
              0);
    ASSERT_EQ(::link(QFile::encodeName(recording).constData(),
                     QFile::encodeName(Path(QStringLiteral("out.csv.minisig"))).constData()),
              0);
    const QString report = QStringLiteral("report"), o = QStringLiteral("-o");
    const struct {
        QStringList args;
        const char* same;  // as the message names it
    } cases[] = {
        {{report, recording, o, recording}, "k1.mvrd"},
        {{QStringLiteral("print"), recording, o, Path(QStringLiteral("soft.pdf"))}, "soft.pdf"},
        {{QStringLiteral("export"), recording, Path(QStringLiteral("hard.csv"))}, "hard.csv"},
        // The signature beside the output is written too.
        {{QStringLiteral("export"), recording, Path(QStringLiteral("out.csv")),
          QStringLiteral("--sign")},
         "out.csv.minisig"},
        {{report, recording, o, zones, QStringLiteral("--zones"), zones}, "zones.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const MvlogRun run = Run(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.contains(QStringLiteral("is the same file as")) &&
                    run.err.contains(QString::fromLatin1(c.same)) &&
                    run.err.contains(QStringLiteral("nothing written")))
            << run.err.toStdString();
        EXPECT_EQ(ReadFile(recording), bytes);
        EXPECT_EQ(ReadFile(zones), QByteArray("temperature above 5 single 0\n"));
        EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.csv"))));
    }
    // Standard output appended to the recording it lists.
    std::FILE* out = std::fopen(QFile::encodeName(recording).constData(), "a");
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(RunMvlog({QStringLiteral("list"), recording}, out, err), 2);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(ReadFile(recording), bytes);
}

// A folder anybody may write to, as /tmp; what a link there leads to is the user's own or
// another's.
TEST_F(OutputFilesTest, LinksInASharedFolderAreFollowedOnlyIntoTheUsersOwnFolders) {
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("shared")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("home")));
    ASSERT_EQ(::chmod(QFile::encodeName(Path(QStringLiteral("shared"))).constData(), 01777), 0);
    const QString victim = WriteFile(dir, QStringLiteral("home/victim.txt"), "victim");
    const QString mine = WriteFile(dir, QStringLiteral("home/mine.pdf"), "old");
    // Another's folder: one given to nobody when the tests run as root, else the root folder,
    // where nothing is ever written.
    QString foreign = QStringLiteral("/molvane-never-written.pdf");
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("other")));
        foreign = WriteFile(dir, QStringLiteral("other/theirs.pdf"), "theirs");
        ASSERT_EQ(
            ::chown(QFile::encodeName(Path(QStringLiteral("other"))).constData(), kNobody, kNobody),
            0);
    }
    const QByteArray foreignBytes = QFile::exists(foreign) ? ReadFile(foreign) : QByteArray();
    ASSERT_EQ(Run({QStringLiteral("key"), QStringLiteral("new")}).status, 0);

    // The signature's name is ours: its link is refused, nothing is written.
    Link(QStringLiteral("shared/trip.csv.minisig"), victim);
    const MvlogRun signedCsv =
        Run({QStringLiteral("export"), recording, Path(QStringLiteral("shared/trip.csv")),
             QStringLiteral("--sign")});
    EXPECT_EQ(signedCsv.status, 1);
    EXPECT_TRUE(signedCsv.err.contains(QStringLiteral("trip.csv.minisig: a symbolic link")))
        << signedCsv.err.toStdString();
    EXPECT_EQ(ReadFile(victim), QByteArray("victim"));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("shared/trip.csv"))));

    // The user's own name, into the user's own folder: written there, the link kept.
    const QString toMine = Link(QStringLiteral("shared/mine.pdf"), mine);
    const MvlogRun own = Run({QStringLiteral("report"), recording, QStringLiteral("-o"), toMine});
    EXPECT_EQ(own.status, 0) << own.err.toStdString();
    EXPECT_TRUE(ReadFile(mine).startsWith("%PDF"));
    EXPECT_TRUE(IsLink(toMine));

    // The user's name, into another's folder: refused, and said.
    const QString toForeign = Link(QStringLiteral("shared/theirs.pdf"), foreign);
    const MvlogRun theirs =
        Run({QStringLiteral("print"), recording, QStringLiteral("-o"), toForeign});
    EXPECT_EQ(theirs.status, 1);
    EXPECT_TRUE(theirs.err.contains(QStringLiteral("leads into a folder that is not yours")))
        << theirs.err.toStdString();
    EXPECT_EQ(QFile::exists(foreign) ? ReadFile(foreign) : QByteArray(), foreignBytes);
}

// The writer itself: a name of the program's never followed, a link planted after the check
// replaced rather than followed, the permissions of a replaced file kept.
TEST_F(OutputFilesTest, SaveFileNeverWritesThroughALinkItWasNotAllowed) {
    const QString victim = WriteFile(dir, QStringLiteral("victim.txt"), "victim");
    const auto write = [](SaveFile& file, const QByteArray& data) {
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
    };
    {
        SaveFile derived(Link(QStringLiteral("x.minisig"), victim), NameOrigin::kProgram);
        EXPECT_FALSE(write(derived, "sig"));
        EXPECT_EQ(derived.status().code(), StatusCode::kLinkNotFollowed);
    }
    {
        const QString late = Path(QStringLiteral("late.csv"));
        SaveFile file(late);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        Link(QStringLiteral("late.csv"), victim);
        ASSERT_EQ(file.write("rows"), 4);
        EXPECT_TRUE(file.commit());
        EXPECT_FALSE(IsLink(late));
        EXPECT_EQ(ReadFile(late), QByteArray("rows"));
    }
    EXPECT_EQ(ReadFile(victim), QByteArray("victim"));
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0640), 0);
    SaveFile replace(victim);
    EXPECT_TRUE(write(replace, "new"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".saving-")),
        QStringList());
}

}  // namespace
