#pragma once

#include <QString>
#include <vector>

#include "recording/analysis.h"

// The analysis as texts, in the language g_language names and the unit g_tempUnit names: the
// lines of `mvlog stats` and the pieces the Analysis page shows, so the two always agree.

struct StatsLine {
    QString caption;
    QString value;
};

// readings, temperature mean, std dev, MKT, above, below, in range; for temperature-humidity
// loggers the humidity mean, std dev, above, below and in range.
std::vector<StatsLine> StatsLines(const RecordingAnalysis& a);

// "%.2f" with the unit text; a spread or a difference converts without the offset of 32.
QString ShownTemperatureText(double celsius);
QString ShownTemperatureSpreadText(double celsius);
QString HumidityText(double humidity);
// Mean and spread of a series, "no readings" without any.
QString SeriesMeanText(const SeriesFigures& s, bool humidity);
QString SeriesStdDevText(const SeriesFigures& s, bool humidity);
QString MktText(const RecordingAnalysis& a);

// "YYYY-MM-DD HH:MM" in local time.
QString LocalMinuteText(time64 t);
// "M min" of a span of whole minutes.
QString MinutesText(span64 span);
// Degree-hours in the unit shown ("1.23"), for humidity %RH-hours.
double ShownDegreeHours(double degreeHours, bool humidity);

// "no limit" without an alarm in force, else "N readings".
QString ExcursionCountText(const SeriesFigures& s, const Excursion& e);
// The whole line: "N readings, M min, longest L min, first YYYY-MM-DD HH:MM, D.DD degree-hours".
QString ExcursionText(const SeriesFigures& s, const Excursion& e, bool humidity);
// "P.PP%", or "no limit" / "no readings".
QString InRangeText(const SeriesFigures& s);
