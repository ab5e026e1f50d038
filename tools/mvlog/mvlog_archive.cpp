/*
 * Runs the `mvlog archive` subcommands against the archive chosen by --db or by default.
 * ArchiveCommand opens the store once in Run(), then hands control to the one method named by the
 * first word on the command line; that method queries the store, writes tab-separated lines to out
 * and writes messages to err. Import and sync pass each file's result through ReportImport and
 * then push this station's audit trail. Readings, excursions and stats look up every reading's
 * download in a DownloadTable, so gaps and limits follow the download each reading came from.
 * Every path ends in Run(), which turns a failed write to out into status 1.
 */
#include "mvlog_archive.h"

#include <QFileInfo>
#include <algorithm>
#include <map>

#include "archive/archive_history.h"
#include "archive/archive_import.h"
#include "archive/archive_store.h"
#include "archive/audit_trail.h"
#include "export/csv_export.h"
#include "mvlog_audit.h"
#include "mvlog_options.h"
#include "mvlog_session.h"
#include "mvlog_stats.h"
#include "recording/analysis.h"
#include "recording/analysis_texts.h"
#include "recording/file_problem.h"
#include "recording/logger_kind.h"
#include "recording/units.h"

namespace {

// Where an excursion may run on past a period's edge, the flagged readings beyond it are read
// in batches of this many until the run ends.
constexpr int kEdgeBatch = 500;

// Always two fixed decimals, whatever the size: 3 gives "3.00".
QString Number(double v) {
    return QString::number(v, 'f', 2);
}

// A reading at or below kMissingReading has no value and prints as "-", keeping its column in
// place.
QString Value(float v) {
    return v > kMissingReading ? Number(double(v)) : QStringLiteral("-");
}

QString Time(time64 t) {
    return IsoLocalTime(t);
}

// A text from a logger, a file name or the database, on one line as mvlog prints such texts.
QString Text(const QString& text) {
    return MvlogEscaped(text);
}

// Why the archive refused: its detail is the database's message, which may quote what it was
// given.
QString Reason(const ArchiveResult& r) {
    return Text(DescribeArchiveResult(r));
}

// Holds the options, the two streams and, once Open() has run, the open store. One object serves
// one command line, and each subcommand method returns the exit status.
class ArchiveCommand {
  public:
    ArchiveCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err)
        : m_o(o), m_out(out), m_err(err) {}

    int Run();

  private:
    bool Open();
    // Both Fail overloads write one "mvlog: " line to err and return 1, so a method can report and
    // fail in a single return.
    int Fail(const ArchiveResult& r) {
        MvlogWrite(m_err, QStringLiteral("mvlog: ") + Reason(r) + QLatin1Char('\n'));
        return 1;
    }
    int Fail(const QString& text) {
        MvlogWrite(m_err, QStringLiteral("mvlog: ") + text + QLatin1Char('\n'));
        return 1;
    }
    // One output record: the fields joined by tabs and ended by a newline. Callers escape each
    // text field first.
    void Line(const QStringList& fields) {
        MvlogWrite(m_out, fields.join(QLatin1Char('\t')) + QLatin1Char('\n'));
    }
    // The logger named on the command line; false (said) when the archive has none such.
    bool FindLogger(const QString& identity, ArchivedLogger& logger);
    // The named logger's downloads and its readings in a period; false (said) on a failure.
    struct History {
        ArchivedLogger logger;
        std::vector<DownloadFacts> downloads;
        std::vector<HistoryReading> readings;
    };
    bool ReadHistory(const QString& identity, const std::optional<LocalFields>& from,
                     const std::optional<LocalFields>& to, History& history);
    void ReportImport(const FileImport& f, bool& allOk);
    // This station's audit trail into the archive, after an import or sync; false when the
    // archive holds another chain under this station's name.
    bool PushTrail();

    int Init();
    int Import();
    int Sync();
    int Loggers();
    int Readings();
    int Excursions();
    int Stats();

    const MvlogOptions& m_o;
    std::FILE* m_out;
    std::FILE* m_err;
    QString m_url;
    ArchiveLocation m_location;
    std::unique_ptr<ArchiveStore> m_store;
    ArchiveResult m_openResult;
};

// The URL comes from --db or the default ChosenArchiveUrl picks. Opening is tried only when the
// URL parsed, and m_openResult keeps whichever step failed so that Run() can report it.
bool ArchiveCommand::Open() {
    m_url = ChosenArchiveUrl(m_o.db);
    m_openResult = ParseArchiveUrl(m_url, m_location);
    if (m_openResult) m_openResult = OpenArchive(m_location, m_store);
    return m_openResult.ok();
}

// Only names are read here. The first logger whose identity equals the argument, either raw or
// escaped, is taken, so a name copied from archive output finds the same logger.
bool ArchiveCommand::FindLogger(const QString& identity, ArchivedLogger& logger) {
    std::vector<ArchivedLogger> loggers;
    if (const ArchiveResult r = m_store->LoggerNames(loggers); !r) {
        Fail(r);
        return false;
    }
    for (const ArchivedLogger& l : loggers) {
        // As the logger came, or as archive output prints it.
        if (l.identity == identity || Text(l.identity) == identity) {
            logger = l;
            return true;
        }
    }
    Fail(QStringLiteral("the archive holds no logger %1").arg(Text(identity)));
    return false;
}

// The period arrives as local wall-clock fields and is made into times here; a missing bound
// leaves that side of the query open. Readings are asked for only when the downloads came, and a
// failure is reported once, whichever step it was.
bool ArchiveCommand::ReadHistory(const QString& identity, const std::optional<LocalFields>& from,
                                 const std::optional<LocalFields>& to, History& h) {
    if (!FindLogger(identity, h.logger)) return false;
    ArchiveResult r = m_store->Downloads(h.logger.id, h.downloads);
    if (r) {
        ReadingQuery q;
        q.loggerId = h.logger.id;
        if (from) q.from = MakeLocalTime(*from);
        if (to) q.to = MakeLocalTime(*to);
        r = m_store->Readings(q, h.readings);
    }
    if (!r) Fail(r);
    return r.ok();
}

// allOk only ever goes from true to false. One bad file therefore fails the whole command, while
// the remaining files are still imported and listed.
void ArchiveCommand::ReportImport(const FileImport& f, bool& allOk) {
    if (f.ok()) {
        Line({Text(f.file), Text(f.identity), QString::number(f.counts.readingsInFile),
              QString::number(f.counts.readingsNew)});
        // The import stays done; the trail that could not take its entry is said, as export
        // says it.
        if (!f.audit) {
            allOk = false;
            Fail(QStringLiteral("%1 was imported but not recorded in the audit trail (%2): %3")
                     .arg(Text(f.file), Text(LocalTrailPath()), Reason(f.audit)));
        }
        return;
    }
    // A failed file still gets its line, with dashes for identity and counts, so the output keeps
    // one line per file. The reason is the file's own when the file itself failed, and the
    // archive's otherwise.
    allOk = false;
    Line({Text(f.file), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")});
    Fail(Text(f.file) + QStringLiteral(": ") +
         (f.fileStatus ? Reason(f.result) : FileFailureReason(f.fileStatus, FileAccess::kRead)));
}

int ArchiveCommand::Init() {
    InitReport report;
    const ArchiveResult r = m_store->Prepare(true, report);
    // What was taken away is said even when a later step failed.
    for (const RevokedRight& right : report.revoked)
        Line({QStringLiteral("revoked"), right.privilege, Text(right.table), Text(right.role)});
    return r ? 0 : Fail(r);
}

int ArchiveCommand::Import() {
    bool allOk = true;
    // files[0] is the subcommand word. Each later argument is either a recording file or a folder,
    // in which case its recording files are taken.
    for (const QString& arg : m_o.files.mid(1)) {
        const QStringList files = QFileInfo(arg).isDir() ? RecordingFilesIn(arg) : QStringList{arg};
        for (const QString& file : files)
            ReportImport(ImportRecordingFile(*m_store, m_url, file), allOk);
    }
    // PushTrail() runs before allOk is tested, so the trail is pushed even after failed files.
    // Either one failing gives status 1.
    return PushTrail() && allOk ? 0 : 1;
}

int ArchiveCommand::Sync() {
    bool allOk = true;
    // Each file the sync takes is reported as it comes, through the same ReportImport that import
    // uses.
    SyncKeptDownloads(*m_store, m_url, [&](const FileImport& f) { ReportImport(f, allOk); });
    return PushTrail() && allOk ? 0 : 1;
}

bool ArchiveCommand::PushTrail() {
    // The files are in whatever becomes of the trail; it goes with the next import or sync. A
    // trail that is not the archive's chain of its name never goes, and fails the command.
    const TrailPush push = PushAuditTrail(*m_store, m_location);
    // Any failed push is reported, yet only a divergence returns false. A push that failed for
    // another reason leaves the command's status to its imports.
    if (!push.ok()) Fail(TrailPushFailure(push));
    return !push.divergence;
}

int ArchiveCommand::Loggers() {
    std::vector<ArchivedLogger> loggers;
    if (const ArchiveResult r = m_store->Loggers(loggers); !r) return Fail(r);
    for (const ArchivedLogger& l : loggers) {
        // A logger with no readings has no first or last time, so both print as "-".
        const bool any = l.readings > 0;
        Line({Text(l.identity), QString::number(l.kind), Text(l.description),
              any ? Time(l.firstReading) : QStringLiteral("-"),
              any ? Time(l.lastReading) : QStringLiteral("-"), QString::number(l.readings),
              QString::number(l.downloads)});
    }
    return 0;
}

int ArchiveCommand::Readings() {
    History h;
    if (!ReadHistory(m_o.files[1], m_o.from, m_o.to, h)) return 1;
    // Each reading is looked up in table to find the download it came from; that download's
    // interval decides where gaps are.
    const DownloadTable table(h.downloads);
    const std::vector<HistoryReading>& readings = h.readings;
    const bool humidity = KindInfo(h.logger.kind).humidity;
    QString text;
    // About 40 characters per line, so the text seldom has to grow while it is built.
    text.reserve(int(readings.size()) * 40);
    for (size_t i = 0; i < readings.size(); ++i) {
        const StoredReading& s = readings[i].reading;
        // Each pair of neighbouring readings is tested with the interval of the download the later
        // reading came from. A gap line names the times on both sides of the gap.
        if (i > 0 && IsGap(readings[i - 1].reading.time, s.time, table.Of(readings[i]).interval)) {
            text += QStringLiteral("# gap\t") + Time(readings[i - 1].reading.time) +
                    QLatin1Char('\t') + Time(s.time) + QLatin1Char('\n');
        }
        text += Time(s.time) + QLatin1Char('\t') + Value(s.temp);
        if (humidity) text += QLatin1Char('\t') + Value(s.humi);
        text += QLatin1Char('\n');
    }
    // All lines are built first and then written in one call.
    MvlogWrite(m_out, text);
    return 0;
}

int ArchiveCommand::Excursions() {
    std::vector<ArchivedLogger> loggers;
    if (const ArchiveResult r = m_store->LoggerNames(loggers); !r) return Fail(r);
    std::optional<int> only;
    // With --logger, both the downloads and the flagged readings are narrowed to that logger; the
    // name map below still covers every logger.
    if (!m_o.logger.isEmpty()) {
        ArchivedLogger logger;
        if (!FindLogger(m_o.logger, logger)) return 1;
        only = logger.id;
    }
    std::map<int, QString> identities;
    for (const ArchivedLogger& l : loggers) identities[l.id] = Text(l.identity);
    std::vector<DownloadFacts> downloads;
    if (const ArchiveResult r = m_store->Downloads(only, downloads); !r) return Fail(r);
    const DownloadTable table(downloads);

    std::optional<time64> since, until;
    if (m_o.since) since = MakeLocalTime(*m_o.since);
    if (m_o.until) until = MakeLocalTime(*m_o.until);
    ReadingQuery q;
    q.loggerId = only;
    q.from = since;
    q.to = until;
    // Only flagged readings between the bounds are asked for. An excursion cut off by a bound is
    // completed below.
    q.flaggedOnly = true;
    std::vector<HistoryReading> flagged;
    if (const ArchiveResult r = m_store->Readings(q, flagged); !r) return Fail(r);

    // An excursion is listed whole: where the flagged readings of a logger run on past the
    // period's edge without a gap, they are read on until they stop.
    std::vector<HistoryReading> all;
    all.reserve(flagged.size());
    // Consecutive flagged readings of the same logger form one group. Each group is widened
    // backwards and forwards, and `all` collects the groups, each in time order.
    for (size_t begin = 0; begin < flagged.size();) {
        size_t end = begin;
        while (end < flagged.size() && flagged[end].loggerId == flagged[begin].loggerId) ++end;
        const int loggerId = flagged[begin].loggerId;
        std::vector<HistoryReading> before;
        // The backward walk runs only when a start bound was given, since without one nothing
        // earlier was left out. Each batch holds up to kEdgeBatch flagged readings before edge,
        // which the loop takes as ever earlier ones, stopping at the first gap. laterInterval
        // belongs to the reading just taken, which is the later one of the next pair tested.
        for (time64 edge = flagged[begin].reading.time,
                    laterInterval = table.Of(flagged[begin]).interval;
             since;) {
            ReadingQuery b{loggerId, std::nullopt, edge - 1, true, true, kEdgeBatch};
            std::vector<HistoryReading> batch;
            if (const ArchiveResult r = m_store->Readings(b, batch); !r) return Fail(r);
            size_t taken = 0;
            for (; taken < batch.size(); ++taken) {
                if (IsGap(batch[taken].reading.time, edge, laterInterval)) break;
                edge = batch[taken].reading.time;
                laterInterval = table.Of(batch[taken]).interval;
                before.push_back(batch[taken]);
            }
            // A gap ends the run, and a batch shorter than kEdgeBatch means nothing earlier is
            // left. Only a full batch with no gap asks again from its earliest reading: 1200
            // flagged readings in a row before the edge come as batches of 500, 500 and 200.
            if (taken < batch.size() || batch.size() < size_t(kEdgeBatch)) break;
        }
        // `before` was filled newest first, so it is inserted reversed, ahead of the group.
        all.insert(all.end(), before.rbegin(), before.rend());
        all.insert(all.end(), flagged.begin() + std::ptrdiff_t(begin),
                   flagged.begin() + std::ptrdiff_t(end));
        // The forward walk is the same, but runs only with an end bound and starts just after the
        // group's last reading. Here each pair is tested with the interval of the newly read,
        // later reading.
        for (time64 edge = flagged[end - 1].reading.time; until;) {
            ReadingQuery a{loggerId, edge + 1, std::nullopt, true, false, kEdgeBatch};
            std::vector<HistoryReading> batch;
            if (const ArchiveResult r = m_store->Readings(a, batch); !r) return Fail(r);
            size_t taken = 0;
            for (; taken < batch.size(); ++taken) {
                if (IsGap(edge, batch[taken].reading.time, table.Of(batch[taken]).interval)) break;
                edge = batch[taken].reading.time;
                all.push_back(batch[taken]);
            }
            if (taken < batch.size() || batch.size() < size_t(kEdgeBatch)) break;
        }
        begin = end;
    }

    // The finder sees each logger's readings in time order, including those read beyond the
    // bounds, so an excursion that crosses a bound comes out whole.
    ExcursionFinder finder(table);
    for (const HistoryReading& h : all) finder.Add(h);
    QString text;
    for (const ArchiveExcursion& e : finder.Finish()) {
        // An excursion is kept when any part of it lies in the period. One that ends before since
        // or starts after until is dropped.
        if ((since && e.last < *since) || (until && e.first > *until)) continue;
        // The duration prints divided by 60 in integer arithmetic, so 150 prints as 2.
        text += QStringList{identities[e.loggerId],
                            QuantityName(e.quantity),
                            SideName(e.side),
                            Number(double(e.limit)),
                            Time(e.first),
                            Time(e.last),
                            QString::number(e.readings),
                            QString::number(e.duration / 60),
                            Number(double(e.extreme))}
                    .join(QLatin1Char('\t')) +
                QLatin1Char('\n');
    }
    MvlogWrite(m_out, text);
    return 0;
}

int ArchiveCommand::Stats() {
    History h;
    if (!ReadHistory(m_o.files[1], m_o.from, m_o.to, h)) return 1;
    const DownloadTable table(h.downloads);
    const std::vector<HistoryReading>& readings = h.readings;
    // The activation energy is the one given in the options, or the default when none was given.
    AnalysisPass pass(KindInfo(h.logger.kind).humidity,
                      m_o.activationEnergy.value_or(kDefaultActivationEnergyKj));
    int lastDownload = -1;
    for (size_t i = 0; i < readings.size(); ++i) {
        const DownloadFacts& d = table.Of(readings[i]);
        // lastDownload starts at -1, so the first reading's download counts as a change. Limits
        // are noted at each change of download, and every reading is added with its own download's
        // limits and interval.
        if (d.id != lastDownload) pass.NoteLimits(d.limits);
        lastDownload = d.id;
        const StoredReading& s = readings[i].reading;
        // A gap breaks the pass's runs, so no run spans missing time.
        if (i > 0 && IsGap(readings[i - 1].reading.time, s.time, d.interval)) pass.BreakRuns();
        pass.Add(s.time, s.temp, s.humi, d.limits, d.interval);
    }
    WriteStatsLines(pass.Finish(), m_out);
    return 0;
}

int ArchiveCommand::Run() {
    // A word that matches no branch below leaves status at 1.
    const QString& sub = m_o.files.front();
    if (!Open()) {
        // Nothing could be archived: every file named stays where it is.
        return Fail(m_openResult);
    }
    int status = 1;
    if (sub == QLatin1String("init")) status = Init();
    if (sub == QLatin1String("import")) status = Import();
    if (sub == QLatin1String("sync")) status = Sync();
    if (sub == QLatin1String("loggers")) status = Loggers();
    if (sub == QLatin1String("readings")) status = Readings();
    if (sub == QLatin1String("excursions")) status = Excursions();
    if (sub == QLatin1String("stats")) status = Stats();
    std::fflush(m_out);
    // A write error on out only shows after flushing, and it overrides a success.
    return std::ferror(m_out) ? 1 : status;
}

}  // namespace

// Lists the same words Run() dispatches on. A word not listed here reaches no subcommand.
bool IsArchiveSubcommand(const QString& name) {
    for (const char* s : {"init", "import", "sync", "loggers", "readings", "excursions", "stats"})
        if (name == QLatin1String(s)) return true;
    return false;
}

int RunArchiveCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err) {
    // Every archive output is in degrees C unless --unit F asks otherwise, whatever the language.
    if (!o.fahrenheit) g_tempUnit = g_unitC;
    return ArchiveCommand(o, out, err).Run();
}
