#include "print/trip_report_file.h"

#include <cerrno>

#include "platform/save_file.h"

TripReportFileOutcome WriteTripReportFile(const CRecording& r, const TripReportRequest& request,
                                          const QString& path) {
    TripReportFileOutcome outcome;
    TripReport report;
    outcome.problem = MakeTripReport(r, request, report);
    if (outcome.problem != TripReportProblem::kNone) return outcome;
    SaveFile file(path);
    errno = 0;  // whatever the open leaves is its own reason
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.status = file.status();
        return outcome;
    }
    if (!WriteTripReportPdf(file, report) || !file.commit()) {
        outcome.status = file.status();
        // A composer that failed without the device knowing is still a failed write.
        if (outcome.status.ok()) outcome.status = Status(StatusCode::kIoError, EIO);
    }
    return outcome;
}
