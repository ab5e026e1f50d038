#pragma once

#include <QString>
#include <cstdio>

class CRecording;
struct MvlogOptions;

// mvlog report: the trip report of a recording as a PDF, through a temporary file so a failure
// leaves an older output as it was. Returns the exit status.
// `signingKeyId` names the key the PDF will be signed with, in its footer.
int ReportRecordingToPdf(const CRecording& r, const MvlogOptions& o, std::FILE* err,
                         const QString& signingKeyId = QString());
