/*
 * Builds zone texts: a fixed English stats line for other programs, and condition, error and
 * table-row texts in the shown language and unit.
 */
#include "recording/zone_texts.h"

#include "recording/analysis_texts.h"
#include "texts/own_texts.h"

QString ZoneStatsValue(const ZoneResult& r) {
    // beyond and longest are divided by 60 with truncation before being written as minutes, so 150
    // gives 2.
    QString text = QStringLiteral("%1, %2 min beyond, %3 events, longest %4 min")
                       .arg(QLatin1String(r.triggered ? "triggered" : "not triggered"))
                       .arg(r.beyond / 60)
                       .arg(r.events)
                       .arg(r.longest / 60);
    // A first time is written only when some time was spent beyond.
    if (r.beyond > 0) text += QStringLiteral(", first ") + LocalMinuteText(r.first);
    if (r.triggered) text += QStringLiteral(", triggered at ") + LocalMinuteText(r.triggeredAt);
    return text;
}

QString ZoneConditionText(const AlarmZone& zone) {
    const bool humidity = zone.quantity == ZoneQuantity::kHumidity;
    // Humidity thresholds use the humidity text, and temperature thresholds use the temperature
    // unit currently shown.
    const QString threshold =
        humidity ? HumidityText(zone.threshold) : ShownTemperatureText(zone.threshold);
    const OwnText mode =
        zone.mode == ZoneMode::kSingle ? OwnText::kZoneSingle : OwnText::kZoneCumulative;
    // The parts are joined as quantity, side sign, threshold, separator, then the mode text with
    // the delay filled in.
    return LoadOwnText(humidity ? OwnText::kZoneHumidity : OwnText::kZoneTemperature) +
           (zone.side == ZoneSide::kAbove ? QStringLiteral(" > ") : QStringLiteral(" < ")) +
           threshold + LoadOwnText(OwnText::kStatsSeparator) +
           LoadOwnText(mode).arg(zone.delayMinutes);
}

QString ZoneFileErrorText(const ZoneFileError& error) {
    // Starts as the no-humidity text, so that case needs no assignment, and every other problem
    // picks its own text.
    OwnText why = OwnText::kZoneNoHumidity;
    switch (error.problem) {
        case ZoneLineProblem::kFieldCount:
            why = OwnText::kZoneFieldCount;
            break;
        case ZoneLineProblem::kQuantity:
            why = OwnText::kZoneQuantityWord;
            break;
        case ZoneLineProblem::kSide:
            why = OwnText::kZoneSideWord;
            break;
        case ZoneLineProblem::kThreshold:
            why = OwnText::kZoneThresholdNumber;
            break;
        case ZoneLineProblem::kMode:
            why = OwnText::kZoneModeWord;
            break;
        case ZoneLineProblem::kDelay:
            why = OwnText::kZoneDelayMinutes;
            break;
        case ZoneLineProblem::kNoHumidity:
            break;
    }
    // The line number fills the first placeholder of the template, and the reason fills the
    // second.
    return LoadOwnText(OwnText::kZoneLineProblem).arg(error.line).arg(LoadOwnText(why));
}

ZoneRow ZoneRowTexts(const AlarmZone& zone, const ZoneResult& result) {
    ZoneRow row;
    row.cells[kZoneColumnName] = zone.name;
    row.cells[kZoneColumnCondition] = ZoneConditionText(zone);
    row.cells[kZoneColumnResult] =
        LoadOwnText(result.triggered ? OwnText::kZoneTriggered : OwnText::kZoneNotTriggered);
    row.cells[kZoneColumnBeyond] = MinutesText(result.beyond);
    row.cells[kZoneColumnEvents] = QString::number(result.events);
    // The first-reading cell stays empty when no time was spent beyond.
    if (result.beyond > 0) row.cells[kZoneColumnFirst] = LocalMinuteText(result.first);
    return row;
}
