#pragma once

#include <QIODevice>
#include <QPainter>
#include <QString>
#include <functional>
#include <vector>

#include "print/print_content.h"
#include "recording/alarm_zones.h"
#include "recording/analysis.h"

// The trip report: page 1 judges the recording against its alarm zones (the logger, the
// recording, a verdict, the statistics, the zone table and a chart with the thresholds and the
// time beyond them); the zones page 1 has no room for go on on the pages after it, which it
// names; with readings, the text pages of Print follow. Every page has a footer
// with the identity, "n / N" and when the report was made. One composer for mvlog report and
// the window's Report..., in the language and unit shown when it is made.

enum class ReportVerdict { kPass, kAlarm, kNoLimits };

struct TripReportRequest {
    std::vector<AlarmZone> zones;
    // The period judged, as the print preview's pickers take it; 0 for the recording's start or
    // stop.
    time64 from = 0, to = 0;
    bool readings = false;  // the text pages after page 1
    time64 made = 0;        // when the report is made; 0 for now (SOURCE_DATE_EPOCH if set)
    double activationEnergyKj = kDefaultActivationEnergyKj;
    QString signingKeyId;  // the key the PDF will be signed with, shown in the footer
};

struct TripReport {
    PrintContent content;        // the recording, the period judged and the unit
    RecordingAnalysis analysis;  // of the period, zones included
    ReportVerdict verdict = ReportVerdict::kNoLimits;
    bool readings = false;
    time64 made = 0;
    double activationEnergyKj = kDefaultActivationEnergyKj;
};

enum class TripReportProblem { kNone, kNoReadings, kTimeSetWrong };

// Judges the recording (which must outlive the report). kTimeSetWrong when the period starts
// after it ends, kNoReadings when the recording has none to judge.
TripReportProblem MakeTripReport(const CRecording& r, const TripReportRequest& request,
                                 TripReport& report);

ReportVerdict VerdictOf(const RecordingAnalysis& analysis);

// Writes the whole report as a PDF on A4 to the device (opened for writing). Needs a
// QGuiApplication for the fonts. False when the device fails.
bool WriteTripReportPdf(QIODevice& device, const TripReport& report);
