#pragma once

#include <cstdio>

#include "recording/recording.h"

// `mvlog stats`: the analysis of a recording as tab-separated caption and value lines, in the
// language and unit chosen, the same figures the window's Analysis page shows.
int ShowRecordingStats(const CRecording& r, double activationEnergyKj, std::FILE* out);
