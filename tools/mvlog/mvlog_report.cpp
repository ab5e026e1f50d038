#include "mvlog_report.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#include "mvlog_file_failure.h"
#include "mvlog_options.h"
#include "mvlog_print.h"
#include "mvlog_zones.h"
#include "platform/file_status.h"
#include "print/trip_report.h"
#include "texts/texts.h"

namespace {

void Write(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), f);
}

}  // namespace

int ReportRecordingToPdf(const CRecording& r, const MvlogOptions& o, std::FILE* err) {
    TripReportRequest request;
    if (const auto failed = MvlogZones(o, r, "limits", request.zones, err)) return *failed;
    const auto app = GuiApplicationIfNone();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        Write(err, QStringLiteral("mvlog: report needs a graphical application object\n"));
        return 1;
    }
    request.from = o.from ? MakeLocalTime(*o.from) : 0;
    request.to = o.to ? MakeLocalTime(*o.to) : 0;
    request.readings = o.readings;
    TripReport report;
    switch (MakeTripReport(r, request, report)) {
        case TripReportProblem::kNone:
            break;
        case TripReportProblem::kTimeSetWrong:
            Write(err, LoadText(100) + QLatin1Char('\n'));
            return 1;
        case TripReportProblem::kNoReadings:
            Write(err, QStringLiteral("mvlog: the recording holds no readings to report on\n"));
            return 1;
    }
    QSaveFile file(o.output);
    errno = 0;  // whatever the open, the writing or the commit leaves is its own reason
    if (!file.open(QIODevice::WriteOnly) || !WriteTripReportPdf(file, report) || !file.commit()) {
        const Status why = FileDeviceStatus(file);
        file.cancelWriting();
        Write(err, MvlogFileFailure(o.output, why, FileAccess::kWrite));
        return 1;
    }
    Write(err, LoadText(37) + QFileInfo(o.output).fileName() + QLatin1Char('\n'));
    return 0;
}
