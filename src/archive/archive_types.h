#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "recording/analysis.h"
#include "recording/local_time.h"
#include "recording/recording.h"
#include "signing/minisign.h"

// What the archive holds, in the stored units (degrees C, %RH) and absolute instants (seconds
// since 1970 UTC).

// Bits of a stored reading's flags: where it lies against the limits of the download that
// brought it, and which of its values are missing. Readings with any bit set are indexed apart,
// so the excursions of a month are found without reading every reading.
enum ReadingFlag : std::uint8_t {
    kFlagTempAbove = 0x01,
    kFlagTempBelow = 0x02,
    kFlagHumiAbove = 0x04,
    kFlagHumiBelow = 0x08,
    kFlagTempMissing = 0x10,
    kFlagHumiMissing = 0x20,
};

// The alarm limits a download was recorded with: those the analysis judges a reading by.
using ArchiveLimits = ReadingLimits;

struct StoredReading {
    time64 time = 0;
    float temp = kMissingReading;  // kMissingReading when missing
    float humi = kMissingReading;  // kMissingReading when missing or not measured
    std::uint8_t flags = 0;
};

// One download as it goes into the archive.
struct ArchiveDownload {
    QString identity;
    int kind = 0;
    QString description;
    QString station;
    time64 importedAt = 0;
    QByteArray fileBytes;  // the .mvrd file as it was kept
    QString sha256;        // of fileBytes, lower-case hex
    time64 start = 0;      // the file's wall-clock start read in this station's time zone
    time64 stop = 0;       // 0 when the file has none
    span64 interval = 0;
    bool partial = false;
    // The summary fields as the file holds them.
    std::optional<float> tempMax, tempMin, tempAvg, humiMax, humiMin, humiAvg;
    ArchiveLimits limits;
    std::vector<StoredReading> readings;  // start + i x interval, in order
};

struct ImportCounts {
    bool newDownload = false;  // false: this file (by its SHA-256) was archived before
    int readingsInFile = 0;
    int readingsNew = 0;
};

// A logger as the archive knows it.
struct ArchivedLogger {
    int id = 0;
    QString identity;
    int kind = 0;
    QString description;  // of its latest recording by start time
    time64 firstReading = 0, lastReading = 0;
    long long readings = 0;
    int downloads = 0;
};

// What a reading takes from the download that brought it.
struct DownloadFacts {
    int id = 0;
    int loggerId = 0;
    int kind = 0;
    time64 start = 0;
    span64 interval = 0;
    ArchiveLimits limits;
};

// A reading as read back: the logger and the download it belongs to.
struct HistoryReading {
    int loggerId = 0;
    int downloadId = 0;
    StoredReading reading;
};

struct ReadingQuery {
    std::optional<int> loggerId;     // every logger when unset
    std::optional<time64> from, to;  // both included
    bool flaggedOnly = false;        // only readings with a flag bit set
    bool newestFirst = false;        // order by logger, then time descending
    std::optional<int> limit;
};

// Which audit entries to read: one station's after a number (pushing, checking), or every
// station's from a time and of one logger (listing). Ordered by station, then number.
struct AuditQuery {
    QString station;              // every station when empty
    qint64 afterNumber = 0;       // only entries numbered above
    std::optional<time64> since;  // entries at or after, seconds since the epoch
    QString identity;             // only entries of this logger when not empty
};

// A right the owner's init took away: on PostgreSQL, a role other than the owner may read the
// archive's tables and insert only into loggers, downloads, readings and audit_entries.
struct RevokedRight {
    QString privilege;  // INSERT, UPDATE, DELETE, TRUNCATE, ...
    QString table;
    QString role;  // PUBLIC: every role
};

// What the owner's init did beyond the schema.
struct InitReport {
    std::vector<RevokedRight> revoked;
};

// A station's public key as the archive's owner registered it.
struct RegisteredKey {
    QString station;
    StationPublicKey key;
    qint64 registeredAt = 0;  // seconds since the epoch, by the archive's clock (read only)
};
