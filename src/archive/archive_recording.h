#pragma once

#include <vector>

#include "archive/archive_history.h"
#include "archive/archive_types.h"

class CRecording;

// One stretch of a logger's history as the recording the pages show, filled as reading a file
// fills it: the logger's identity, kind and latest description, the stretch's first reading as
// start and its last as stop, its interval, the limits of the download its first reading came
// from, the statistics of its readings, the times computed and the recording evaluated. The
// logger's live status is cleared, as an opened file clears it.
//
// At most kMaxReadings readings fit: the stretch's first ones are taken, and true is returned
// when it held more.
bool StretchIntoRecording(CRecording& r, const ArchivedLogger& logger,
                          const std::vector<HistoryReading>& readings,
                          const HistoryStretch& stretch, const DownloadTable& downloads);
