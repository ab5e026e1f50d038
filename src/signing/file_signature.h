#pragma once

#include <QString>
#include <vector>

#include "platform/status.h"
#include "signing/minisign.h"

// A written file's detached signature beside it, FILE.minisig, and its check.

// The trusted comment: "logger IDENTITY, station STATION, signed YYYY-MM-DD HH:MM:SS +HHMM",
// the identity escaped as mvlog prints it, then ", " and the audit trail's head at that moment
// when one is given ("audit N HASH"); `time` 0 for now.
QString SignatureComment(const QString& identity, const QString& station, qint64 time = 0,
                         const QString& chainHead = QString());

QString SignaturePath(const QString& file);

// Reads the file as written and writes its signature through a temporary file.
Status SignWrittenFile(const QString& path, const QString& trustedComment,
                       const StationKeyPair& key);

enum class FileCheck {
    kValid,
    kNoFile,         // the file cannot be read (see the status)
    kNoSignature,    // FILE.minisig is missing or cannot be read
    kNotASignature,  // FILE.minisig is not a signature
    kOtherKey,       // signed with another key
    kDoesNotMatch,   // the file, the signature or its trusted comment was changed
};

struct FileCheckResult {
    FileCheck check = FileCheck::kNoFile;
    Status status;
    SignatureResult signature;
};

FileCheckResult VerifyFile(const QString& path, const StationPublicKey& key);
// Against whichever of the keys the signature names (kOtherKey when none of them).
FileCheckResult VerifyFile(const QString& path, const std::vector<StationPublicKey>& keys);
