#pragma once

#include <memory>
#include <vector>

#include "archive/archive_location.h"
#include "archive/archive_result.h"
#include "archive/archive_types.h"
#include "audit/audit_chain.h"

// One contract, two engines: an embedded SQLite file for one desk, PostgreSQL for a company's
// stations. Every call is one transaction; a failed call leaves the archive as it was.
class ArchiveStore {
  public:
    virtual ~ArchiveStore() = default;

    // Creates or upgrades the schema to this program's version. With ownerWork (mvlog archive
    // init), PostgreSQL also takes away every right a role other than the owner holds beyond
    // reading and adding (report.revoked), makes the readings' partitions for the months
    // around now and moves readings out of the default partition into them, a few months to a
    // transaction; a station role gets kNotAllowed for it. Without, it does what the role may:
    // nothing where the schema is current.
    virtual ArchiveResult Prepare(bool ownerWork, InitReport& report) = 0;
    ArchiveResult Prepare(bool ownerWork) {
        InitReport unused;
        return Prepare(ownerWork, unused);
    }

    // Stores a download, its logger and its readings. A file archived before (by its SHA-256)
    // changes nothing; a reading already stored for the logger at that time keeps its first
    // download. Two importers at once leave no duplicate.
    virtual ArchiveResult Import(const ArchiveDownload& download, ImportCounts& counts) = 0;

    // Every logger with its period and counts (reads every reading's key).
    virtual ArchiveResult Loggers(std::vector<ArchivedLogger>& loggers) = 0;
    // Every logger's id, identity, kind and description only: what naming one takes.
    virtual ArchiveResult LoggerNames(std::vector<ArchivedLogger>& loggers) = 0;
    // The downloads of one logger, or of all when loggerId is unset.
    virtual ArchiveResult Downloads(std::optional<int> loggerId,
                                    std::vector<DownloadFacts>& downloads) = 0;
    // Ordered by logger, then time (descending with newestFirst).
    virtual ArchiveResult Readings(const ReadingQuery& query,
                                   std::vector<HistoryReading>& readings) = 0;

    // The audit trail (audit/audit_chain.h). Appends the next entry of draft.station's chain
    // after the last one stored, signed with `key` when given; appenders of the archive wait
    // for each other, so two at once never take the same number. Where the station has no
    // entry here yet and `continues` is given (its chain's head kept elsewhere), the entry
    // follows that one.
    virtual ArchiveResult AppendAudit(const AuditEntry& draft, const StationKeyPair* key,
                                      AuditEntry& made, const AuditEntry* continues = nullptr) = 0;
    // Adds entries made elsewhere as they are (a station's push); an entry whose station and
    // number are there already is left as it is.
    virtual ArchiveResult AddAuditEntries(const std::vector<AuditEntry>& entries) = 0;
    // The highest number of a station's chain; 0 when it has none.
    virtual ArchiveResult LastAuditNumber(const QString& station, qint64& number) = 0;
    virtual ArchiveResult AuditEntries(const AuditQuery& query,
                                       std::vector<AuditEntry>& entries) = 0;
    // Keys are only added: a station that made a new key keeps its old one for old entries, and
    // each (station, key id) is registered once, with the time it was. Ordered by station, then
    // registration.
    virtual ArchiveResult RegisterStationKey(const RegisteredKey& key) = 0;
    virtual ArchiveResult StationKeys(std::vector<RegisteredKey>& keys) = 0;
};

// Opens (and on first use creates) the archive at location; Prepare(false) has run on success.
ArchiveResult OpenArchive(const ArchiveLocation& location, std::unique_ptr<ArchiveStore>& store);
