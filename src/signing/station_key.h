#pragma once

#include <QString>
#include <vector>

#include "platform/status.h"
#include "signing/minisign.h"

// This station's signing key: $XDG_CONFIG_HOME/molvane-velquist/station.key (~/.config when
// XDG_CONFIG_HOME is unset or not absolute), mode 0600, and station.pub beside it, both in
// minisign's formats.

QString StationKeyPath();
QString StationPublicKeyPath();  // the key path with .pub for .key
// The public key beside a secret key: .pub for .key (or added).
QString PublicKeyPathOf(const QString& keyPath);

enum class StationKeyProblem {
    kNone,
    kExists,        // a key is there and is not replaced without being asked to
    kMissing,       // no key yet (mvlog key new makes one)
    kTooOpen,       // the secret key may be read by others than its owner
    kUnreadable,    // the system refused (see the status)
    kNotAKey,       // not a secret key in minisign's format, or a damaged one
    kEncrypted,     // a key with a password
    kNoRandomness,  // the system gave no random bytes for a new key
    kWriteFailed,   // the key files could not be written (see the status)
};

struct StationKeyResult {
    StationKeyProblem problem = StationKeyProblem::kNone;
    Status status;  // the system's reason where there is one
    bool ok() const { return problem == StationKeyProblem::kNone; }
};

// The station's earlier public keys: keys/KEYID.pub beside the key, one file per key replaced,
// so that what an earlier key signed can still be checked.
QString EarlierKeysFolder();
QString EarlierKeysFolderOf(const QString& keyPath);

// Makes a new key pair at `path` (and its .pub): the secret key is created with mode 0600 and
// never replaced unless `replace`. Both files are written before either is put in place; a
// failure leaves the old pair (or none) as it was. A replaced pair's public keys are kept among
// the earlier keys first (refused, and nothing replaced, when they cannot be).
StationKeyResult CreateStationKey(const QString& path, bool replace, StationKeyPair& pair);

// Reads the secret key, refusing one that others than its owner may read.
StationKeyResult LoadStationKey(const QString& path, StationKeyPair& pair);

// Every public key this station has had: station.pub, then the earlier keys; each id once.
std::vector<StationPublicKey> StationKnownKeys();

// Reads a public key file.
StationKeyResult LoadPublicKey(const QString& path, StationPublicKey& key);
