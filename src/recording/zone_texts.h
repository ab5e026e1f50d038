#pragma once

#include <QString>

#include "recording/alarm_zones.h"

// A zone's result as `mvlog stats --zones` writes it after the zone's name and a tab, keywords
// in English whatever the language, times local: "triggered|not triggered, T min beyond,
// E events, longest L min, first YYYY-MM-DD HH:MM, triggered at YYYY-MM-DD HH:MM" (the last
// two only where they exist). Other programs read it.
QString ZoneStatsValue(const ZoneResult& result);

// The zone's condition in the language and unit shown: "temperature > 8.00°C for 60 min in
// all", as the report's zone table and the Analysis page show it.
QString ZoneConditionText(const AlarmZone& zone);

// A bad zone line as the window says it: "Line 3: the side is above or below".
QString ZoneFileErrorText(const ZoneFileError& error);

// A zone's row on the Analysis page, in the language and unit shown: its name, condition,
// triggered or not, the time beyond, the events and the first reading beyond (empty without).
enum ZoneColumn : int {
    kZoneColumnName,
    kZoneColumnCondition,
    kZoneColumnResult,
    kZoneColumnBeyond,
    kZoneColumnEvents,
    kZoneColumnFirst,
    kZoneColumnCount
};
struct ZoneRow {
    QString cells[kZoneColumnCount];
};
ZoneRow ZoneRowTexts(const AlarmZone& zone, const ZoneResult& result);
