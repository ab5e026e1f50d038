/*
 * Builds a signature's trusted comment, writes a detached minisign signature beside a written
 * file, and checks a file against that signature. Signing reads the file back from disk, passes
 * the bytes to SignFile, and saves the result through SaveFile as PATH.minisig. Checking reads
 * both files and picks the public key whose id the signature names. It then maps VerifySignature's
 * SignatureCheck onto FileCheck, which adds the cases of an unreadable file and a missing
 * signature. errno is zeroed before each open, so any value it holds afterwards comes from that
 * step.
 */
#include "signing/file_signature.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>

#include "platform/escaped_text.h"
#include "platform/file_status.h"
#include "platform/save_file.h"

QString SignatureComment(const QString& identity, const QString& station, qint64 time,
                         const QString& chainHead) {
    // A nonzero time is taken as seconds since the epoch and shown in local time.
    const QDateTime when =
        time ? QDateTime::fromSecsSinceEpoch(time) : QDateTime::currentDateTime();
    // The offset in seconds east of UTC becomes +HHMM. For example, -12600 gives the sign '-',
    // then 12600/3600 = 3 as "03" and 12600%3600/60 = 30 as "30", so "-0330".
    const int offset = when.offsetFromUtc();
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                             .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'));
    // One line whatever the names hold: the comment is signed as one line.
    QString comment = QStringLiteral("logger %1, station %2, signed %3 %4")
                          .arg(EscapedText(identity), EscapedText(station),
                               when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), zone);
    // The audit head is appended only when one is given, and it is escaped like the names.
    if (!chainHead.isEmpty()) comment += QStringLiteral(", ") + EscapedText(chainHead);
    return comment;
}

QString SignaturePath(const QString& file) {
    return file + QStringLiteral(".minisig");
}

Status SignWrittenFile(const QString& path, const QString& trustedComment,
                       const StationKeyPair& key) {
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) return FileDeviceStatus(file);
    const QByteArray bytes = file.readAll();
    // A read error after a successful open also stops the signing, so a partly read file is never
    // signed.
    if (file.error() != QFileDevice::NoError) return FileDeviceStatus(file);
    const QByteArray signature = SignFile(bytes, trustedComment, key);
    // SignFile returns empty only when libsodium cannot be initialised. That case is reported as
    // kBadData and nothing is written.
    if (signature.isEmpty()) return Status(StatusCode::kBadData);
    // The signature's name is ours, not the user's: a link there is never followed.
    SaveFile out(SignaturePath(path), NameOrigin::kProgram);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() ||
        !out.commit()) {
        // The status is taken before cancelWriting, so the reason returned is the open, short
        // write or commit that failed.
        const Status why = out.status();
        out.cancelWriting();
        return why;
    }
    return Status::Ok();
}

FileCheckResult VerifyFile(const QString& path, const StationPublicKey& key) {
    // The single key is wrapped in a vector, so both overloads share one path.
    return VerifyFile(path, std::vector<StationPublicKey>{key});
}

FileCheckResult VerifyFile(const QString& path, const std::vector<StationPublicKey>& keys) {
    FileCheckResult result;
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        // result.check keeps its default kNoFile here.
        result.status = FileDeviceStatus(file);
        return result;
    }
    const QByteArray bytes = file.readAll();
    QFile signature(SignaturePath(path));
    errno = 0;
    if (!signature.open(QIODevice::ReadOnly)) {
        result.check = FileCheck::kNoSignature;
        result.status = FileDeviceStatus(signature);
        return result;
    }
    // At most 65536 bytes of the signature file are read.
    const QByteArray text = signature.read(65536);
    // The key the signature names, else any: the check then says which key signed it.
    const KeyId named = SignatureKeyId(text).value_or(KeyId{});
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&named](const StationPublicKey& k) { return k.id == named; });
    // Even when the key does not match, VerifySignature fills in the signature's id and trusted
    // comment. The caller can therefore show which key signed the file.
    result.signature = VerifySignature(bytes, text, key != keys.end() ? *key : StationPublicKey{});
    // The cases map one to one. A text that does not parse stays kNotASignature, because that is
    // SignatureResult's default.
    switch (result.signature.check) {
        case SignatureCheck::kValid:
            result.check = FileCheck::kValid;
            break;
        case SignatureCheck::kNotASignature:
            result.check = FileCheck::kNotASignature;
            break;
        case SignatureCheck::kOtherKey:
            result.check = FileCheck::kOtherKey;
            break;
        case SignatureCheck::kDoesNotMatch:
            result.check = FileCheck::kDoesNotMatch;
            break;
    }
    return result;
}
