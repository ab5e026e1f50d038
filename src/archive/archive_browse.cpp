/*
 * Three reads for the History dialog, each opening the chosen archive through OpenChosen, then
 * querying its downloads and readings and grouping them with the history helpers. The first call
 * that fails has its result stored and returned at once, with the rest of the output left as far
 * as it got. ReadArchiveLoggers counts excursions per logger, ReadLoggerStretches lists one
 * logger's stretches, and ReadStretch reads one of them back with the downloads needed to show it.
 */
#include "archive/archive_browse.h"

#include <map>
#include <memory>

#include "archive/archive_location.h"
#include "archive/archive_store.h"

namespace {

// On a URL that does not parse, name gets the URL itself, so the caller can still say where it
// looked; otherwise the location's display name.
ArchiveResult OpenChosen(std::unique_ptr<ArchiveStore>& store, QString* name = nullptr) {
    const QString url = ChosenArchiveUrl(std::nullopt);
    ArchiveLocation location;
    if (const ArchiveResult r = ParseArchiveUrl(url, location); !r) {
        if (name) *name = url;
        return r;
    }
    if (name) *name = ArchiveDisplayName(location);
    return OpenArchive(location, store);
}

}  // namespace

ArchiveLoggers ReadArchiveLoggers(const HistoryPeriod& period) {
    ArchiveLoggers out;
    std::unique_ptr<ArchiveStore> store;
    // Each step assigns out.result and then tests it.
    if (out.result = OpenChosen(store, &out.archive); !out.result) return out;
    std::vector<ArchivedLogger> loggers;
    if (out.result = store->Loggers(loggers); !out.result) return out;
    std::vector<DownloadFacts> downloads;
    if (out.result = store->Downloads(std::nullopt, downloads); !out.result) return out;
    // Only flagged readings can lie beyond a limit; a run reaching past the period's edge is
    // counted once all the same.
    ReadingQuery q;
    q.from = period.from;
    q.to = period.to;
    q.flaggedOnly = true;
    std::vector<HistoryReading> flagged;
    if (out.result = store->Readings(q, flagged); !out.result) return out;
    // The table must outlive the finder, which keeps a reference to it.
    const DownloadTable table(downloads);
    ExcursionFinder finder(table);
    for (const HistoryReading& h : flagged) finder.Add(h);
    std::map<int, int> excursions;
    // Every logger's count starts at zero: operator[] inserts it for a logger without excursions.
    for (const ArchiveExcursion& e : finder.Finish()) ++excursions[e.loggerId];
    out.loggers.reserve(loggers.size());
    for (const ArchivedLogger& l : loggers) out.loggers.push_back({l, excursions[l.id]});
    return out;
}

LoggerStretches ReadLoggerStretches(int loggerId, const HistoryPeriod& period) {
    LoggerStretches out;
    std::unique_ptr<ArchiveStore> store;
    if (out.result = OpenChosen(store); !out.result) return out;
    std::vector<DownloadFacts> downloads;
    if (out.result = store->Downloads(loggerId, downloads); !out.result) return out;
    ReadingQuery q;
    q.loggerId = loggerId;
    q.from = period.from;
    q.to = period.to;
    std::vector<HistoryReading> readings;
    if (out.result = store->Readings(q, readings); !out.result) return out;
    for (const HistoryStretch& s : SplitIntoStretches(readings, DownloadTable(downloads))) {
        // A stretch always holds at least one reading, so s.end - 1 is a valid index.
        out.stretches.push_back({readings[s.begin].reading.time, readings[s.end - 1].reading.time,
                                 int(s.end - s.begin), s.interval});
    }
    return out;
}

StretchReadings ReadStretch(int loggerId, const StretchFacts& stretch) {
    StretchReadings out;
    std::unique_ptr<ArchiveStore> store;
    if (out.result = OpenChosen(store); !out.result) return out;
    if (out.result = store->Downloads(loggerId, out.downloads); !out.result) return out;
    ReadingQuery q;
    q.loggerId = loggerId;
    q.from = stretch.first;
    q.to = stretch.last;
    if (out.result = store->Readings(q, out.readings); !out.result) return out;
    const std::vector<HistoryStretch> split =
        SplitIntoStretches(out.readings, DownloadTable(out.downloads));
    // When no readings came back, stretch stays default, with begin and end both 0.
    if (!split.empty()) out.stretch = split.front();
    return out;
}
