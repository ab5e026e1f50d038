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
