#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "recording/alarm_zones.h"

// The alarm zones the Analysis page judges with: a preset by name, or the user's own zones as
// zone-file text. The window remembers it; the page applies it to whatever recording it shows.
struct ZoneChoice {
    bool own = false;
    QString preset = QStringLiteral("limits");  // one of ZonePresetNames()
    QString ownText;                            // the own zones, one a line

    bool operator==(const ZoneChoice&) const = default;
};

struct ChosenZones {
    std::vector<AlarmZone> zones;
    std::optional<ZoneFileError> error;  // the own zones' first bad line; no zones then
};

// The zones of the choice for this recording. A humidity zone where the logger records none is
// refused by its line as a bad line is, never counted as a zone that saw no readings. A
// preset not known (from an older settings file) is the recording's limits.
ChosenZones ZonesOfChoice(const ZoneChoice& choice, const CRecording& r);

// Checks own zone text alone, for the editor while it is typed in.
std::optional<ZoneFileError> OwnZoneTextError(const QString& text, const CRecording& r);
