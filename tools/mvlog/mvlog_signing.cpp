/*
 * Implements mvlog's key, verify and signing-key commands on top of the station key store and file
 * signatures. KeyCommand either creates or loads the station key pair and prints its public key
 * and key id. VerifyCommand gathers the candidate public keys, checks the file against its
 * signature and turns each outcome into a message and an exit status; for a recording it then
 * prints the readings and recording hashes. LoadSigningKey loads the private key up front for
 * --sign. All three report key problems through KeyProblemText.
 */
#include "mvlog_signing.h"

#include <QFileInfo>
#include <memory>

#include "archive/archive_location.h"
#include "mvlog_file_failure.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "recording/readings_hash.h"
#include "recording/recording.h"
#include "recording/recording_file.h"
#include "signing/file_signature.h"
#include "signing/station_key.h"

namespace {

// Gives one sentence per key problem; kNone yields an empty string, so callers use it only when
// the result is not ok.
QString KeyProblemText(const StationKeyResult& r, const QString& path) {
    switch (r.problem) {
        case StationKeyProblem::kNone:
            break;
        case StationKeyProblem::kExists:
            return QStringLiteral("a station key is already at %1; --force replaces it").arg(path);
        case StationKeyProblem::kMissing:
            return QStringLiteral("no key at %1 (mvlog key new makes the station's key)").arg(path);
        case StationKeyProblem::kTooOpen:
            return QStringLiteral(
                       "the key %1 may be read by others than its owner; it is not "
                       "used until only its owner may (chmod 600)")
                .arg(path);
        case StationKeyProblem::kUnreadable:
            // Only the unreadable and write-failed cases read r.status for the system's reason.
            return QStringLiteral("the key %1 cannot be read: %2").arg(path, r.status.Describe());
        case StationKeyProblem::kNotAKey:
            return QStringLiteral("%1 is not a minisign key, or a damaged one").arg(path);
        case StationKeyProblem::kEncrypted:
            return QStringLiteral(
                       "the key %1 has a password, which a station signing unattended "
                       "cannot type (minisign -C -W removes it)")
                .arg(path);
        case StationKeyProblem::kNoRandomness:
            return QStringLiteral("the system gave no random bytes for a new key");
        case StationKeyProblem::kWriteFailed:
            return QStringLiteral("the key cannot be written at %1: %2")
                .arg(path, r.status.Describe());
    }
    return QString();
}

void WriteKey(const StationPublicKey& key, std::FILE* out) {
    MvlogWrite(out, QStringLiteral("public key\t%1\nkey id\t%2\n")
                        .arg(PublicKeyBase64(key), KeyIdText(key.id)));
}

}  // namespace

int KeyCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    const QString path = StationKeyPath();
    StationKeyPair pair;
    // Only a first argument of "new" creates a key; any other argument, or none, loads the
    // existing one.
    const bool make = o.files.value(0) == QLatin1String("new");
    const StationKeyResult r =
        make ? CreateStationKey(path, o.force, pair) : LoadStationKey(path, pair);
    if (!r.ok()) {
        MvlogWrite(err, QStringLiteral("mvlog: ") + KeyProblemText(r, path) + QLatin1Char('\n'));
        return 1;
    }
    // The key lines go to out and the location note to err, so out holds only the two
    // tab-separated key lines.
    WriteKey(pair.pub, out);
    if (make)
        MvlogWrite(err, QStringLiteral("The station key is at %1, its public key at %2\n")
                            .arg(path, StationPublicKeyPath()));
    return 0;
}

int VerifyCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    // Expects the options to carry at least one file argument.
    const QString path = o.files.front();
    // --key names one key; without it, every key this station has had (station.pub and the
    // earlier ones kept when it made a new one).
    const QString keyPath = o.key.value_or(StationPublicKeyPath());
    std::vector<StationPublicKey> keys;
    if (o.key) {
        StationPublicKey key;
        const StationKeyResult loaded = LoadPublicKey(keyPath, key);
        if (!loaded.ok()) {
            MvlogWrite(err, QStringLiteral("mvlog: ") + KeyProblemText(loaded, keyPath) +
                                QLatin1Char('\n'));
            return 2;
        }
        keys.push_back(key);
    } else {
        keys = StationKnownKeys();
        if (keys.empty()) {
            // With no known keys, station.pub is loaded again only to get a problem text saying
            // why it is missing or unusable.
            StationPublicKey key;
            MvlogWrite(err, QStringLiteral("mvlog: ") +
                                KeyProblemText(LoadPublicKey(keyPath, key), keyPath) +
                                QLatin1Char('\n'));
            return 2;
        }
    }
    // Exit statuses: 0 valid, 1 for an unreadable file or a mismatch, 2 when the signature or key
    // is missing or unusable.
    const FileCheckResult check = VerifyFile(path, keys);
    int status = 0;
    switch (check.check) {
        case FileCheck::kValid:
            MvlogWrite(out,
                       QStringLiteral("trusted comment\t%1\nkey id\t%2\n")
                           .arg(check.signature.trustedComment, KeyIdText(check.signature.id)));
            break;
        case FileCheck::kNoFile:
            MvlogWrite(err, MvlogFileFailure(path, check.status, FileAccess::kRead));
            return 1;
        case FileCheck::kNoSignature:
            MvlogWrite(err, QStringLiteral("mvlog: %1: no signature (%2: %3)\n")
                                .arg(path, SignaturePath(path), check.status.Describe()));
            return 2;
        case FileCheck::kNotASignature:
            MvlogWrite(err,
                       QStringLiteral("mvlog: %1: not a signature\n").arg(SignaturePath(path)));
            return 2;
        case FileCheck::kOtherKey:
            // With --key, keys holds exactly one key, so keys.front() is the key that was asked
            // for.
            MvlogWrite(err, o.key ? QStringLiteral("mvlog: %1: signature does not match: signed "
                                                   "with key %2, not %3\n")
                                        .arg(path, KeyIdText(check.signature.id),
                                             KeyIdText(keys.front().id))
                                  : QStringLiteral("mvlog: %1: signed with key %2, which this "
                                                   "station does not know\n")
                                        .arg(path, KeyIdText(check.signature.id)));
            // A mismatch sets status instead of returning, so a recording's hashes are still
            // printed below the error.
            status = 1;
            break;
        case FileCheck::kDoesNotMatch:
            MvlogWrite(err, QStringLiteral("mvlog: %1: signature does not match\n").arg(path));
            status = 1;
            break;
    }
    // A recording's hashes, the ones its reports and printed pages show.
    if (QFileInfo(path).suffix().compare(QLatin1String("mvrd"), Qt::CaseInsensitive) == 0) {
        auto r = std::make_unique<CRecording>();
        CRecordingFile file(*r);
        Status read = file.Open(path, CRecordingFile::kModeRead);
        // ReadRecording runs only if Open succeeded; any failure silently skips the hash lines and
        // leaves the exit status unchanged.
        if (read) read = file.ReadRecording();
        if (read)
            MvlogWrite(out, QStringLiteral("readings sha-256\t%1\nrecording sha-256\t%2\n")
                                .arg(ReadingsSha256(*r), RecordingSha256(*r)));
    }
    return status;
}

std::optional<int> LoadSigningKey(StationKeyPair& key, std::FILE* err) {
    const QString path = StationKeyPath();
    const StationKeyResult r = LoadStationKey(path, key);
    // nullopt tells the caller the key is loaded and writing may go on; otherwise it returns exit
    // status 1 after the message.
    if (r.ok()) return std::nullopt;
    MvlogWrite(err, QStringLiteral("mvlog: nothing written, as it cannot be signed: ") +
                        KeyProblemText(r, path) + QLatin1Char('\n'));
    return 1;
}
