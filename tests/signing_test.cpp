// Keys and signatures in minisign's formats: what we sign the minisign program verifies, what
// it signs we verify, with our secret key it signs without a password, and one changed byte
// anywhere fails both.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "signing/minisign.h"

namespace {

class MinisignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(MakeKeyPair(pair));
        pub = Write("station.pub", PublicKeyFile(pair.pub));
        key = Write("station.key", SecretKeyFile(pair));
        file = Write("report.pdf", QByteArray("%PDF-1.4 a report\n") + QByteArray(5000, 'x'));
    }
    QString Write(const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // minisign's exit status and its output.
    static int Minisign(const QStringList& args, QString* out = nullptr) {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        EXPECT_FALSE(exe.isEmpty()) << "the minisign program is needed";
        QProcess p;
        p.start(exe, args);
        p.closeWriteChannel();  // a password prompt would read end of input and fail
        EXPECT_TRUE(p.waitForFinished(30000));
        if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir dir;
    StationKeyPair pair;
    QString pub, key, file;
};

TEST_F(MinisignTest, MinisignVerifiesWhatWeSignAndReadsOurKeys) {
    const QString comment = QStringLiteral("logger U2500012345 station desk-1 2026-06-12 10:00");
    Write("report.pdf.minisig", SignFile(Read(file), comment, pair));
    QString out;
    EXPECT_EQ(
        Minisign({QStringLiteral("-V"), QStringLiteral("-p"), pub, QStringLiteral("-m"), file},
                 &out),
        0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Trusted comment: ") + comment)) << out.toStdString();
    // Our unencrypted secret key signs with minisign, no password asked.
    const QString other = Write("other.txt", "another file\n");
    EXPECT_EQ(
        Minisign({QStringLiteral("-S"), QStringLiteral("-s"), key, QStringLiteral("-m"), other},
                 &out),
        0)
        << out.toStdString();
    // The key id in our public key file's comment is the one minisign prints.
    EXPECT_TRUE(Read(pub).contains(KeyIdText(pair.pub.id).toLatin1()));
    const SignatureResult check =
        VerifySignature(Read(other), Read(other + QStringLiteral(".minisig")), pair.pub);
    EXPECT_EQ(check.check, SignatureCheck::kValid);
    EXPECT_TRUE(check.prehashed);
}

TEST_F(MinisignTest, WeVerifyMinisignsPrehashedAndLegacySignatures) {
    for (const bool legacy : {false, true}) {
        QStringList args{QStringLiteral("-S"),
                         QStringLiteral("-s"),
                         key,
                         QStringLiteral("-t"),
                         QStringLiteral("trusted by minisign"),
                         QStringLiteral("-m"),
                         file};
        if (legacy) args.prepend(QStringLiteral("-l"));
        QString out;
        ASSERT_EQ(Minisign(args, &out), 0) << out.toStdString();
        const SignatureResult check =
            VerifySignature(Read(file), Read(file + QStringLiteral(".minisig")), pair.pub);
        EXPECT_EQ(check.check, SignatureCheck::kValid) << legacy;
        EXPECT_EQ(check.prehashed, !legacy);
        EXPECT_EQ(check.trustedComment, QStringLiteral("trusted by minisign"));
    }
}

// One changed byte in the file, the signature or the trusted comment: neither we nor minisign
// take it.
TEST_F(MinisignTest, OneChangedByteFailsBothPrograms) {
    const QByteArray bytes = Read(file);
    const QByteArray signature = SignFile(bytes, QStringLiteral("a trusted comment"), pair);
    const qsizetype signatureLine = signature.indexOf('\n') + 5;
    const qsizetype commentAt = signature.indexOf("trusted comment: a") + 18;
    const qsizetype globalAt = signature.lastIndexOf('\n', signature.size() - 2) + 3;
    const struct {
        const char* what;
        qsizetype fileByte;       // -1: the file as signed
        qsizetype signatureByte;  // -1: the signature as made
    } cases[] = {
        {"file", 100, -1},
        {"signature", -1, signatureLine + 20},
        {"trusted comment", -1, commentAt},
        {"global signature", -1, globalAt},
    };
    for (const auto& c : cases) {
        QByteArray f = bytes, s = signature;
        if (c.fileByte >= 0) f[c.fileByte] = char(f[c.fileByte] ^ 1);
        if (c.signatureByte >= 0) {
            // Another base64 letter, or another letter of the comment.
            s[c.signatureByte] = s[c.signatureByte] == 'A' ? 'B' : 'A';
        }
        const QString changed = Write("changed.pdf", f);
        Write("changed.pdf.minisig", s);
        EXPECT_NE(VerifySignature(f, s, pair.pub).check, SignatureCheck::kValid) << c.what;
        EXPECT_NE(Minisign({QStringLiteral("-V"), QStringLiteral("-p"), pub, QStringLiteral("-m"),
                            changed}),
                  0)
            << c.what;
    }
    EXPECT_EQ(VerifySignature(bytes, signature, pair.pub).check, SignatureCheck::kValid);
}

TEST_F(MinisignTest, KeyFilesReadBackAndOthersAreRefused) {
    StationKeyPair again;
    EXPECT_EQ(ReadSecretKeyFile(Read(key), again), KeyFileProblem::kNone);
    EXPECT_EQ(again.pub.id, pair.pub.id);
    EXPECT_EQ(again.pub.key, pair.pub.key);
    StationPublicKey publicKey;
    EXPECT_EQ(ReadPublicKeyFile(Read(pub), publicKey), KeyFileProblem::kNone);
    EXPECT_EQ(publicKey.key, pair.pub.key);
    // A key with a password (scrypt, "Sc", as minisign -G makes it without -W).
    QByteArray body = QByteArray::fromBase64(Read(key).split('\n')[1]);
    body.replace(2, 2, "Sc");
    EXPECT_EQ(ReadSecretKeyFile("untrusted comment: x\n" + body.toBase64() + "\n", again),
              KeyFileProblem::kEncrypted);
    // minisign's own public key file.
    const QString theirs = dir.filePath(QStringLiteral("theirs"));
    ASSERT_EQ(Minisign({QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"),
                        theirs + QStringLiteral(".pub"), QStringLiteral("-s"),
                        theirs + QStringLiteral(".key")}),
              0);
    EXPECT_EQ(ReadPublicKeyFile(Read(theirs + QStringLiteral(".pub")), publicKey),
              KeyFileProblem::kNone);
    EXPECT_EQ(ReadSecretKeyFile(Read(theirs + QStringLiteral(".key")), again),
              KeyFileProblem::kNone);
    EXPECT_EQ(again.pub.key, publicKey.key);
    // A signature by another key names that.
    EXPECT_EQ(VerifySignature("x", SignFile("x", QStringLiteral("c"), pair), publicKey).check,
              SignatureCheck::kOtherKey);
    // A secret key whose public half was changed.
    QByteArray damaged = Read(key);
    const qsizetype at = damaged.indexOf('\n') + 1 + 150;  // in the public half
    damaged[at] = damaged[at] == 'A' ? 'B' : 'A';
    EXPECT_EQ(ReadSecretKeyFile(damaged, again), KeyFileProblem::kDamaged);
    EXPECT_EQ(ReadPublicKeyFile("not a key", publicKey), KeyFileProblem::kNotAKeyFile);
    EXPECT_EQ(ReadSecretKeyFile(Read(pub), again), KeyFileProblem::kNotAKeyFile);
}

}  // namespace
