#pragma once

#include <cstdio>
#include <optional>
#include <vector>

#include "recording/alarm_zones.h"

struct MvlogOptions;

// The zones --zones names: a preset by its name, else a zone file. A bad line is named by the
// file and its number (exit 2), as is a humidity zone for a logger without humidity; a file that
// cannot be read exits 1. Without --zones: `fallback` ("limits" for the report, none for stats).
// Returns the exit status on failure.
std::optional<int> MvlogZones(const MvlogOptions& o, const CRecording& r, const char* fallback,
                              std::vector<AlarmZone>& zones, std::FILE* err);
