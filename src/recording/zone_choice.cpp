/*
 * Resolves the Analysis page's zone choice into zones, checking own zone text by parsing it and
 * refusing humidity zones for loggers without humidity.
 */
#include "recording/zone_choice.h"

#include <QStringList>

#include "recording/logger_kind.h"

std::optional<ZoneFileError> OwnZoneTextError(const QString& text, const CRecording& r) {
    std::vector<AlarmZone> zones;
    if (auto bad = ParseZoneText(text, zones)) return bad;
    // The first zone whose quantity this logger kind does not record is reported by its own line.
    if (const auto i = ZoneWithoutQuantity(zones, KindInfo(r.m_kind).humidity))
        return ZoneFileError{zones[*i].line, ZoneLineProblem::kNoHumidity};
    return std::nullopt;
}

ChosenZones ZonesOfChoice(const ZoneChoice& choice, const CRecording& r) {
    ChosenZones chosen;
    if (!choice.own) {
        chosen.zones =
            ZonePreset(IsZonePreset(choice.preset) ? choice.preset : ZonePresetNames().front(), r);
        return chosen;
    }
    chosen.error = OwnZoneTextError(choice.ownText, r);
    // Parsed a second time because the check kept its zones locally; on an error the zones stay
    // empty.
    if (!chosen.error) ParseZoneText(choice.ownText, chosen.zones);
    return chosen;
}
