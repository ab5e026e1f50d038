// mvlog key, --sign and verify: the station key's files, what is signed checked by the minisign
// program and by mvlog verify, and that a file asked to be signed is never written unsigned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "mvlog_run.h"
#include "test_support.h"

namespace {

// Each test gets its own config home, so the station key files live in a temporary folder, and a
// fresh copy of the kind-1 recording to sign. Both folders go away with the fixture.
class MvlogSigningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pointing XDG_CONFIG_HOME at the temporary folder keeps key new and --sign away from the
        // user's own keys. TearDown clears it, so later tests see the usual environment.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        // The station set here is what the signatures' trusted comments name, as the check for
        // "station desk-1" further down expects.
        qputenv("MOLVANE_STATION", "desk-1");
        auto r = NewRecording();
        FillKind1(*r);
        recording = SaveRecording(*r, dir, QStringLiteral("k1.mvrd"));
    }
    void TearDown() override {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("MOLVANE_STATION");
    }
    QString Key() const { return config.filePath(QStringLiteral("molvane-velquist/station.key")); }
    QString Pub() const { return config.filePath(QStringLiteral("molvane-velquist/station.pub")); }
    QString Out(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Appends --lang en so that messages match the English texts the tests look for. Runs that go
    // through Mvlog directly get no such option.
    static MvlogRun Run(std::initializer_list<QString> args) {
        QStringList list(args);
        list << QStringLiteral("--lang") << QStringLiteral("en");
        return Mvlog(list);
    }
    // Returns minisign's exit code, with standard output and error joined into out when asked. The
    // write channel is closed at once, so anything the program reads from standard input ends
    // immediately instead of waiting out the 30-second limit.
    static int Minisign(const QStringList& args, QString* out = nullptr) {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("minisign")), args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }
    // Returns only the permission bits, such as 0600, or -1 when stat fails, so a missing file
    // never matches an expected mode.
    static int Mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

    QTemporaryDir config, dir;
    QString recording;
};

// key new writes the secret half owner-only and the public half readable by all. A second key new
// fails with status 1 and leaves the key's bytes as they were, and only --force makes a different
// key. key show then prints exactly what the latest key new printed.
TEST_F(MvlogSigningTest, KeyIsMadeOnceWithItsModesAndShown) {
    const MvlogRun made = Run({QStringLiteral("key"), QStringLiteral("new")});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_EQ(Mode(Key()), 0600);
    EXPECT_EQ(Mode(Pub()), 0644);
    EXPECT_TRUE(made.out.startsWith(QStringLiteral("public key\tRW")));
    const QByteArray key = ReadFile(Key());
    // Never replaced unless asked to.
    const MvlogRun again = Run({QStringLiteral("key"), QStringLiteral("new")});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("--force replaces it")));
    EXPECT_EQ(ReadFile(Key()), key);
    // key show is compared with the first key new's whole output, so both must print the same
    // lines in the same form.
    EXPECT_EQ(Run({QStringLiteral("key"), QStringLiteral("show")}).out, made.out);
    const MvlogRun forced =
        Run({QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("--force")});
    EXPECT_EQ(forced.status, 0);
    EXPECT_NE(ReadFile(Key()), key);
    EXPECT_EQ(Run({QStringLiteral("key"), QStringLiteral("show")}).out, forced.out);
    // The key id minisign prints is ours.
    EXPECT_TRUE(
        ReadFile(Pub()).contains(forced.out.section(QLatin1Char('\t'), 2).trimmed().toLatin1()));
}

// Each signing command (export, print and report) must leave a file that both minisign -V and
// mvlog verify accept, and that both reject once one byte is appended.
TEST_F(MvlogSigningTest, SignedOutputsVerifyWithMinisignAndMvlog) {
    ASSERT_EQ(Run({QStringLiteral("key"), QStringLiteral("new")}).status, 0);
    // Everything from the third tab-separated field of key show's output on, trimmed, is taken as
    // the key id. The report's text is searched for it at the end.
    const QString keyId = Run({QStringLiteral("key"), QStringLiteral("show")})
                              .out.section(QLatin1Char('\t'), 2)
                              .trimmed();
    const struct {
        QStringList args;
        QString file;
    } cases[] = {
        {{QStringLiteral("export"), recording, Out("k1.csv"), QStringLiteral("--sign")},
         Out("k1.csv")},
        {{QStringLiteral("print"), recording, QStringLiteral("-o"), Out("k1.pdf"),
          QStringLiteral("--sign")},
         Out("k1.pdf")},
        {{QStringLiteral("report"), recording, QStringLiteral("-o"), Out("r.pdf"),
          QStringLiteral("--sign")},
         Out("r.pdf")},
    };
    for (const auto& c : cases) {
        const MvlogRun run = Mvlog(c.args);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        QString out;
        // minisign -V looks for the signature beside the file, under the file name plus .minisig,
        // and prints the trusted comment, which must name the logger and the station.
        EXPECT_EQ(Minisign({QStringLiteral("-V"), QStringLiteral("-p"), Pub(), QStringLiteral("-m"),
                            c.file},
                           &out),
                  0)
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("logger U2500012345, station desk-1, signed ")))
            << out.toStdString();
        // mvlog verify must accept the same file and start its output with the trusted comment's
        // caption and text.
        const MvlogRun verify = Run({QStringLiteral("verify"), c.file});
        EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
        EXPECT_TRUE(verify.out.startsWith(QStringLiteral("trusted comment\tlogger U2500012345")));
        // One byte more and neither takes it.
        QFile f(c.file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("x");
        f.close();
        const MvlogRun changed = Run({QStringLiteral("verify"), c.file});
        EXPECT_EQ(changed.status, 1);
        EXPECT_TRUE(changed.err.contains(QStringLiteral("signature does not match")));
        EXPECT_NE(Minisign({QStringLiteral("-V"), QStringLiteral("-p"), Pub(), QStringLiteral("-m"),
                            c.file}),
                  0);
    }
    // The report's footer names the key and the recording's hash, which verify prints for the
    // recording minisign signed, with the readings' hash that files signed before carry.
    ASSERT_EQ(Minisign({QStringLiteral("-S"), QStringLiteral("-s"), Key(), QStringLiteral("-m"),
                        recording}),
              0);
    // The recording is signed with minisign itself, using the station's secret key. verify must
    // accept that signature too, and print both the whole recording's hash and the readings' hash,
    // 64 hex digits each and not equal.
    const MvlogRun verify = Run({QStringLiteral("verify"), recording});
    EXPECT_EQ(verify.status, 0) << verify.err.toStdString();
    // The first section keeps what follows the caption, and the second keeps only the rest of that
    // line, so hash is the value alone.
    const QString hash =
        verify.out.section(QStringLiteral("recording sha-256\t"), 1).section('\n', 0, 0);
    EXPECT_EQ(hash.size(), 64) << verify.out.toStdString();
    const QString readings =
        verify.out.section(QStringLiteral("readings sha-256\t"), 1).section('\n', 0, 0);
    EXPECT_EQ(readings.size(), 64) << verify.out.toStdString();
    EXPECT_NE(readings, hash);
    // r.pdf was signed in the loop above with this same key. -raw keeps pdftotext's text in
    // content-stream order, so "Recording SHA-256: " and the hash stay together on one line.
    QProcess text;
    text.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
               {QStringLiteral("-raw"), Out("r.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(pdf.contains(QStringLiteral("Recording SHA-256: ") + hash)) << pdf.toStdString();
    EXPECT_TRUE(pdf.contains(keyId)) << keyId.toStdString();
}

// A --sign with no key fails with status 1 and leaves the old file's bytes untouched. verify
// answers 2 both when there is no key and when the file has no signature. A secret key that others
// may read makes report fail without creating its PDF.
TEST_F(MvlogSigningTest, NoUsableKeyWritesNothingAndVerifyNamesWhatIsMissing) {
    QFile old(Out("k1.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    MvlogRun run =
        Run({QStringLiteral("export"), recording, Out("k1.csv"), QStringLiteral("--sign")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("nothing written, as it cannot be signed: no key at")));
    EXPECT_EQ(ReadFile(Out("k1.csv")), QByteArray("old"));
    // No key to check with, then no signature.
    EXPECT_EQ(Run({QStringLiteral("verify"), Out("k1.csv")}).status, 2);
    ASSERT_EQ(Run({QStringLiteral("key"), QStringLiteral("new")}).status, 0);
    // The key exists now, so this status 2 comes from the missing signature, as the message shows.
    run = Run({QStringLiteral("verify"), Out("k1.csv")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no signature"))) << run.err.toStdString();
    // A secret key others may read is not used.
    ASSERT_EQ(::chmod(QFile::encodeName(Key()).constData(), 0644), 0);
    // With mode 0644 on the secret key, report --sign must refuse it. No r.pdf may appear, since
    // none existed before.
    run = Run({QStringLiteral("report"), recording, QStringLiteral("-o"), Out("r.pdf"),
               QStringLiteral("--sign")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("may be read by others"))) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(Out("r.pdf")));
}

// A new key (key new --force) keeps the one it replaces among the earlier keys, so what that one
// signed still verifies; a key the station never had is named as such, apart from a signature
// that does not fit.
TEST_F(MvlogSigningTest, EarlierKeysStillVerifyWhatTheySignedAfterANewKey) {
    // Takes everything after the first "key id" caption in a run's output, trimmed, so it yields
    // the id alone where that line comes last.
    const auto keyId = [](const MvlogRun& run) {
        return run.out.section(QStringLiteral("key id\t"), 1).trimmed();
    };
    const MvlogRun first = Run({QStringLiteral("key"), QStringLiteral("new")});
    ASSERT_EQ(first.status, 0);
    const QByteArray firstPub = ReadFile(Pub());
    ASSERT_EQ(
        Run({QStringLiteral("export"), recording, Out("old.csv"), QStringLiteral("--sign")}).status,
        0);
    const MvlogRun second =
        Run({QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("--force")});
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    ASSERT_NE(keyId(second), keyId(first));
    // The replaced public key is kept under keys/, named by its key id, byte for byte as
    // station.pub held it before --force.
    EXPECT_EQ(
        ReadFile(config.filePath(QStringLiteral("molvane-velquist/keys/%1.pub").arg(keyId(first)))),
        firstPub);
    ASSERT_EQ(
        Run({QStringLiteral("export"), recording, Out("new.csv"), QStringLiteral("--sign")}).status,
        0);
    // A file signed elsewhere, by a station key this one never had.
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    // A second config home gives a key this station never had. The original home is put back
    // before the verify runs, so they see only this station's current and earlier keys.
    QTemporaryDir elsewhere;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(elsewhere.path()));
    const MvlogRun stranger = Run({QStringLiteral("key"), QStringLiteral("new")});
    ASSERT_EQ(Run({QStringLiteral("export"), recording, Out("other.csv"), QStringLiteral("--sign")})
                  .status,
              0);
    qputenv("XDG_CONFIG_HOME", home);

    // old.csv must still verify through the kept earlier key and new.csv through the current one.
    // other.csv fails with status 1 and a message that names the unknown key's id, distinct from a
    // signature that does not match.
    const struct {
        const char* file;
        int status;
        QString said;
    } cases[] = {
        {"old.csv", 0, QStringLiteral("key id\t") + keyId(first)},
        {"new.csv", 0, QStringLiteral("key id\t") + keyId(second)},
        {"other.csv", 1,
         QStringLiteral("signed with key %1, which this station does not know")
             .arg(keyId(stranger))},
    };
    for (const auto& c : cases) {
        const MvlogRun run = Run({QStringLiteral("verify"), Out(c.file)});
        EXPECT_EQ(run.status, c.status) << c.file << run.err.toStdString();
        EXPECT_TRUE((run.out + run.err).contains(c.said))
            << c.file << (run.out + run.err).toStdString();
    }
    // --key names one key, as before.
    const MvlogRun one =
        Run({QStringLiteral("verify"), Out("old.csv"), QStringLiteral("--key"), Pub()});
    // With --key only that public key is tried. The file signed by the first key therefore fails,
    // and the message names both ids.
    EXPECT_EQ(one.status, 1);
    EXPECT_TRUE(one.err.contains(
        QStringLiteral("signed with key %1, not %2").arg(keyId(first), keyId(second))));
}

// A key pair is put in place whole or not at all: a public key that cannot be written (a folder
// in its place, which stops root too) leaves no new secret key, and an old one as it was.
TEST_F(MvlogSigningTest, AKeyWhosePublicHalfCannotBeWrittenLeavesTheOldPairOrNone) {
    // The first pass starts with no key folder at all. The second leaves only a secret key, its
    // public half removed, when key new --force runs.
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "a key before" : "no key before");
        // Clearing the key folder makes each pass start from nothing, whatever the previous pass
        // left.
        QDir(config.filePath(QStringLiteral("molvane-velquist"))).removeRecursively();
        QByteArray oldKey;
        if (before) {
            ASSERT_EQ(Run({QStringLiteral("key"), QStringLiteral("new")}).status, 0);
            oldKey = ReadFile(Key());
            ASSERT_TRUE(QFile::remove(Pub()));
        }
        // A non-empty folder at the public key's path cannot be replaced by writing a file, even
        // by root, so writing the public half fails.
        ASSERT_TRUE(QDir().mkpath(Pub() + QStringLiteral("/in-the-way")));
        const MvlogRun run =
            Run({QStringLiteral("key"), QStringLiteral("new"), QStringLiteral("--force")});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("the key cannot be written")))
            << run.err.toStdString();
        // With no key before, no secret key may remain; with one, it must keep exactly the old
        // bytes.
        EXPECT_EQ(QFile::exists(Key()), before);
        if (before) {
            EXPECT_EQ(ReadFile(Key()), oldKey);
        }
        // Nothing half-made is left beside them.
        const QStringList left = QDir(config.filePath(QStringLiteral("molvane-velquist")))
                                     .entryList(QDir::Files | QDir::Hidden);
        // Hidden files are listed too, so a temporary file left from a half-made write would show
        // up and fail the comparison.
        EXPECT_EQ(left, before ? QStringList{QStringLiteral("station.key")} : QStringList{})
            << left.join(' ').toStdString();
    }
}

}  // namespace
