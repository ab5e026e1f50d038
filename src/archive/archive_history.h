#pragma once

#include <QString>
#include <unordered_map>
#include <vector>

#include "archive/archive_types.h"

// A logger's history as one sequence of readings, whatever downloads brought them: where it
// has gaps, where its excursions run, and the stretches that can be shown as one recording.

// Downloads by id, for what a reading takes from its download (interval, limits).
class DownloadTable {
  public:
    explicit DownloadTable(const std::vector<DownloadFacts>& downloads);
    const DownloadFacts& Of(const HistoryReading& reading) const;

  private:
    std::unordered_map<int, DownloadFacts> m_byId;
    DownloadFacts m_unknown;
};

// Two neighbouring readings lie further apart than 1.5 times the interval of the later one's
// download.
bool IsGap(time64 earlier, time64 later, span64 laterInterval);

enum class Quantity { kTemperature, kHumidity };
enum class Side { kAbove, kBelow };

// A run of consecutive readings beyond a limit in force, each against the limits of the
// download it came from. A missing reading neither counts nor breaks it; a reading within the
// limits, the other side or a gap ends it. It runs on across two downloads.
struct ArchiveExcursion {
    int loggerId = 0;
    Quantity quantity = Quantity::kTemperature;
    Side side = Side::kAbove;
    float limit = 0;  // of the download of its first reading
    time64 first = 0, last = 0;
    int readings = 0;
    span64 duration = 0;  // readings x their interval
    float extreme = 0;    // the highest above, the lowest below
};

// Fed the readings of one or more loggers in order of logger, then time. Readings whose flags
// are all clear may be left out: a stretch without them reads as a gap, which ends a run just
// as a reading within the limits does.
class ExcursionFinder {
  public:
    explicit ExcursionFinder(const DownloadTable& downloads) : m_downloads(downloads) {}
    void Add(const HistoryReading& reading);
    // Ends the open runs; the excursions in order of logger and first reading.
    std::vector<ArchiveExcursion> Finish();

  private:
    void Close(int slot);
    void Track(int slot, int loggerId, Quantity q, Side side, float value, float limit,
               const HistoryReading& h, span64 interval);

    const DownloadTable& m_downloads;
    std::vector<ArchiveExcursion> m_done;
    ArchiveExcursion m_open[4];
    bool m_isOpen[4] = {};
    int m_lastLogger = -1;
    time64 m_lastTime = 0;
};

// A stretch of readings shown as one recording: no gap and one interval throughout.
struct HistoryStretch {
    size_t begin = 0, end = 0;  // [begin, end) in the readings
    span64 interval = 0;
};
// The readings of one logger in time order.
std::vector<HistoryStretch> SplitIntoStretches(const std::vector<HistoryReading>& readings,
                                               const DownloadTable& downloads);

QString QuantityName(Quantity q);  // "temperature", "humidity"
QString SideName(Side s);          // "above", "below"
