#pragma once

#include <QString>

#include "platform/status.h"
#include "print/trip_report.h"

// The trip report judged and written to a PDF file through a temporary file, so a failure
// leaves an older file as it was. Needs no window: the window runs it off its thread on a copy
// of the recording.
struct TripReportFileOutcome {
    TripReportProblem problem = TripReportProblem::kNone;
    Status status;  // the file's, where the report was made

    bool ok() const { return problem == TripReportProblem::kNone && status.ok(); }
};

TripReportFileOutcome WriteTripReportFile(const CRecording& r, const TripReportRequest& request,
                                          const QString& path);
