#include "mvlog_report.h"

int ReportRecordingToPdf(const CRecording&, const MvlogOptions&, std::FILE*) {
    return 1;
}
