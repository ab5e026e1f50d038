#pragma once

#include <cstdio>

class CRecording;
struct MvlogOptions;

// mvlog report: the trip report of a recording as a PDF, through a temporary file so a failure
// leaves an older output as it was. Returns the exit status.
int ReportRecordingToPdf(const CRecording& r, const MvlogOptions& o, std::FILE* err);
