/*
 * Renders analysis figures as display texts, converting temperatures to Fahrenheit when that unit
 * is shown and loading captions and phrases from the own texts. The value helpers build up to the
 * excursion and in-range texts. StatsLines puts them together in a fixed order, with the humidity
 * lines appended only for loggers that record humidity.
 */
#include "recording/analysis_texts.h"

#include "recording/local_time.h"
#include "recording/number_text.h"
#include "recording/units.h"
#include "texts/own_texts.h"

namespace {

double Shown(double celsius) {
    return IsFahrenheitShown() ? CelsiusToFahrenheit(celsius) : celsius;
}

// A spread is a difference, so it is scaled by 1.8 without the 32 offset: a standard deviation of
// 1 C shows as 1.8 F.
double ShownSpread(double celsius) {
    return IsFahrenheitShown() ? celsius * 1.8 : celsius;
}

QString Separator() {
    return LoadOwnText(OwnText::kStatsSeparator);
}

}  // namespace

QString ShownTemperatureText(double celsius) {
    return FixedText(Shown(celsius), g_tempUnit);
}

QString ShownTemperatureSpreadText(double celsius) {
    return FixedText(ShownSpread(celsius), g_tempUnit);
}

QString HumidityText(double humidity) {
    return FixedText(humidity, g_unitRH);
}

QString SeriesMeanText(const SeriesFigures& s, bool humidity) {
    if (s.readings == 0) return LoadOwnText(OwnText::kStatsNoReadings);
    return humidity ? HumidityText(s.mean) : ShownTemperatureText(s.mean);
}

QString SeriesStdDevText(const SeriesFigures& s, bool humidity) {
    if (s.readings == 0) return LoadOwnText(OwnText::kStatsNoReadings);
    return humidity ? HumidityText(s.stdDev) : ShownTemperatureSpreadText(s.stdDev);
}

QString MktText(const RecordingAnalysis& a) {
    if (a.mkt) return ShownTemperatureText(*a.mkt);
    // Without readings, or with one colder than absolute zero, there is no such temperature.
    return LoadOwnText(a.temperature.readings == 0 ? OwnText::kStatsNoReadings
                                                   : OwnText::kStatsNotDefined);
}

QString LocalMinuteText(time64 t) {
    LocalFields f;
    // A time of 0 means no reading. It gives an empty text, as does a time that cannot be broken
    // down.
    if (t == 0 || !BreakDownLocalTime(t, f)) return QString();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
}

QString MinutesText(span64 span) {
    // Whole minutes by integer division, so 90 seconds shows as 1.
    return LoadOwnText(OwnText::kStatsMinutes).arg(span / 60);
}

double ShownDegreeHours(double degreeHours, bool humidity) {
    // Degree-hours are a difference times time, so they convert like a spread. %RH-hours stay as
    // they are.
    return humidity ? degreeHours : ShownSpread(degreeHours);
}

QString ExcursionCountText(const SeriesFigures& s, const Excursion& e) {
    if (!s.limitsInForce) return LoadOwnText(OwnText::kStatsNoLimit);
    return LoadOwnText(OwnText::kStatsReadingCount).arg(e.readings);
}

QString ExcursionText(const SeriesFigures& s, const Excursion& e, bool humidity) {
    QString text = ExcursionCountText(s, e);
    // With no limit or no reading outside, only the count is shown. Otherwise minutes, longest
    // run, first time and degree-hours follow in that order.
    if (!s.limitsInForce || e.readings == 0) return text;
    text += Separator() + MinutesText(e.time);
    const OwnText hoursText = humidity ? OwnText::kStatsHumidityHours : OwnText::kStatsDegreeHours;
    text += Separator() + LoadOwnText(OwnText::kStatsLongest).arg(e.longest / 60);
    text += Separator() + LoadOwnText(OwnText::kStatsFirst).arg(LocalMinuteText(e.first));
    text += Separator() +
            LoadOwnText(hoursText).arg(FixedText(ShownDegreeHours(e.degreeHours, humidity)));
    return text;
}

QString InRangeText(const SeriesFigures& s) {
    // No limit is tested before no readings, so a series with neither shows "no limit".
    if (!s.limitsInForce) return LoadOwnText(OwnText::kStatsNoLimit);
    if (s.readings == 0) return LoadOwnText(OwnText::kStatsNoReadings);
    return FixedText(s.InRangePercent()) + QLatin1Char('%');
}

std::vector<StatsLine> StatsLines(const RecordingAnalysis& a) {
    auto caption = [](OwnText t) { return LoadOwnText(t); };
    const SeriesFigures& t = a.temperature;
    // The readings line gives the count of valid temperature readings.
    std::vector<StatsLine> lines{
        {caption(OwnText::kStatsReadings), QString::number(t.readings)},
        {caption(OwnText::kStatsTempMean), SeriesMeanText(t, false)},
        {caption(OwnText::kStatsTempStdDev), SeriesStdDevText(t, false)},
        {caption(OwnText::kStatsMkt), MktText(a)},
        {caption(OwnText::kStatsTempAbove), ExcursionText(t, t.above, false)},
        {caption(OwnText::kStatsTempBelow), ExcursionText(t, t.below, false)},
        {caption(OwnText::kStatsTempInRange), InRangeText(t)},
    };
    if (!a.hasHumidity) return lines;
    const SeriesFigures& h = a.humidity;
    lines.push_back({caption(OwnText::kStatsHumiMean), SeriesMeanText(h, true)});
    lines.push_back({caption(OwnText::kStatsHumiStdDev), SeriesStdDevText(h, true)});
    lines.push_back({caption(OwnText::kStatsHumiAbove), ExcursionText(h, h.above, true)});
    lines.push_back({caption(OwnText::kStatsHumiBelow), ExcursionText(h, h.below, true)});
    lines.push_back({caption(OwnText::kStatsHumiInRange), InRangeText(h)});
    return lines;
}
