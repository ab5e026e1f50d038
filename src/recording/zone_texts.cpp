#include "recording/zone_texts.h"

#include "recording/analysis_texts.h"
#include "texts/own_texts.h"

QString ZoneStatsValue(const ZoneResult& r) {
    QString text = QStringLiteral("%1, %2 min beyond, %3 events, longest %4 min")
                       .arg(QLatin1String(r.triggered ? "triggered" : "not triggered"))
                       .arg(r.beyond / 60)
                       .arg(r.events)
                       .arg(r.longest / 60);
    if (r.beyond > 0) text += QStringLiteral(", first ") + LocalMinuteText(r.first);
    if (r.triggered) text += QStringLiteral(", triggered at ") + LocalMinuteText(r.triggeredAt);
    return text;
}

QString ZoneConditionText(const AlarmZone& zone) {
    const bool humidity = zone.quantity == ZoneQuantity::kHumidity;
    const QString threshold =
        humidity ? HumidityText(zone.threshold) : ShownTemperatureText(zone.threshold);
    const OwnText mode =
        zone.mode == ZoneMode::kSingle ? OwnText::kZoneSingle : OwnText::kZoneCumulative;
    return LoadOwnText(humidity ? OwnText::kZoneHumidity : OwnText::kZoneTemperature) +
           (zone.side == ZoneSide::kAbove ? QStringLiteral(" > ") : QStringLiteral(" < ")) +
           threshold + LoadOwnText(OwnText::kStatsSeparator) +
           LoadOwnText(mode).arg(zone.delayMinutes);
}
