/*
 * Writes the trip report of a recording as a PDF. The zones are resolved first, then a graphical
 * application object is ensured, a TripReportRequest is filled from the options and handed to
 * WriteTripReportFile. The outcome's problem, then its file status, decides the exit status; on
 * success the file's name follows LoadText(37) on err.
 */
#include "mvlog_report.h"

#include <QFileInfo>

#include "mvlog_file_failure.h"
#include "mvlog_options.h"
#include "mvlog_print.h"
#include "mvlog_session.h"
#include "mvlog_zones.h"
#include "print/trip_report_file.h"
#include "texts/texts.h"

int ReportRecordingToPdf(const CRecording& r, const MvlogOptions& o, std::FILE* err,
                         const QString& signingKeyId) {
    TripReportRequest request;
    if (const auto failed = MvlogZones(o, r, "limits", request.zones, err)) return *failed;
    const auto app = GuiApplicationIfNone();
    // An existing application object that is only a QCoreApplication makes GuiApplicationIfNone
    // return null, and this check refuses with exit 1.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        MvlogWrite(err, QStringLiteral("mvlog: report needs a graphical application object\n"));
        return 1;
    }
    request.from = o.from ? MakeLocalTime(*o.from) : 0;
    request.to = o.to ? MakeLocalTime(*o.to) : 0;
    request.readings = o.readings;
    request.signingKeyId = signingKeyId;
    const TripReportFileOutcome outcome = WriteTripReportFile(r, request, o.output);
    switch (outcome.problem) {
        case TripReportProblem::kNone:
            break;
        case TripReportProblem::kTimeSetWrong:
            MvlogWrite(err, LoadText(100) + QLatin1Char('\n'));
            return 1;
        case TripReportProblem::kNoReadings:
            MvlogWrite(err,
                       QStringLiteral("mvlog: the recording holds no readings to report on\n"));
            return 1;
    }
    if (!outcome.status) {
        MvlogWrite(err, MvlogFileFailure(o.output, outcome.status, FileAccess::kWrite));
        return 1;
    }
    MvlogWrite(err, LoadText(37) + QFileInfo(o.output).fileName() + QLatin1Char('\n'));
    return 0;
}
