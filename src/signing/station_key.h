#pragma once

#include <QString>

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

// Makes a new key pair at `path` (and its .pub): the secret key is created with mode 0600 and
// never replaced unless `replace`; both files appear whole or not at all.
StationKeyResult CreateStationKey(const QString& path, bool replace, StationKeyPair& pair);

// Reads the secret key, refusing one that others than its owner may read.
StationKeyResult LoadStationKey(const QString& path, StationKeyPair& pair);

// Reads a public key file.
StationKeyResult LoadPublicKey(const QString& path, StationPublicKey& key);
