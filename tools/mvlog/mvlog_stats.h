#pragma once

#include <cstdio>
#include <vector>

#include "recording/analysis.h"
#include "recording/recording.h"

// `mvlog stats`: the analysis of a recording as tab-separated caption and value lines, in the
// language and unit chosen, the same figures the window's Analysis page shows; then a
// "zone NAME" line for each zone given.
int ShowRecordingStats(const CRecording& r, double activationEnergyKj,
                       const std::vector<AlarmZone>& zones, std::FILE* out);
// The lines of any analysis, as ShowRecordingStats writes them.
void WriteStatsLines(const RecordingAnalysis& analysis, std::FILE* out);
