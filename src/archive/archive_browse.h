#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "archive/archive_history.h"
#include "archive/archive_result.h"
#include "archive/archive_types.h"

// What the window's History dialog reads from the archive. Each call opens the configured
// archive anew (MOLVANE_ARCHIVE, the window's setting, the default file) and blocks, so the
// window runs it off its thread; nothing here touches the recording.

// A period of history, both ends included; the whole history where an end is unset.
struct HistoryPeriod {
    std::optional<time64> from, to;
};

struct LoggerInPeriod {
    ArchivedLogger logger;
    int excursions = 0;  // runs beyond a limit that touch the period
};
struct ArchiveLoggers {
    ArchiveResult result;
    QString archive;  // where it is, as a user reads it
    std::vector<LoggerInPeriod> loggers;
};
ArchiveLoggers ReadArchiveLoggers(const HistoryPeriod& period);

// A stretch of one logger's history in a period: no gap, one interval throughout.
struct StretchFacts {
    time64 first = 0, last = 0;
    int readings = 0;
    span64 interval = 0;
};
struct LoggerStretches {
    ArchiveResult result;
    std::vector<StretchFacts> stretches;  // in time order
};
LoggerStretches ReadLoggerStretches(int loggerId, const HistoryPeriod& period);

// The readings of one stretch, read again, and the downloads they came from. Where the history
// changed since the stretch was listed, the stretch from its first reading on is taken.
struct StretchReadings {
    ArchiveResult result;
    std::vector<HistoryReading> readings;
    std::vector<DownloadFacts> downloads;
    HistoryStretch stretch;
};
StretchReadings ReadStretch(int loggerId, const StretchFacts& stretch);
