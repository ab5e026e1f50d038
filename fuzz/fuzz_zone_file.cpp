// Any bytes given as a zone file are refused with a line number within the text, or read into
// zones that write out and read back as the same zones.
#include <cstdint>
#include <cstdlib>

#include "recording/alarm_zones.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    std::vector<AlarmZone> zones;
    if (const auto error = ParseZoneText(text, zones)) {
        if (error->line < 1 || error->line > text.count(QLatin1Char('\n')) + 1) std::abort();
        if (!zones.empty()) std::abort();  // nothing applied from a refused file
        return 0;
    }
    for (const AlarmZone& z : zones) {
        if (z.delayMinutes < 0 || z.name.isEmpty() || z.line < 1) std::abort();
        if (ZoneFieldsName(z).isEmpty()) std::abort();
    }
    std::vector<AlarmZone> again;
    if (ParseZoneText(ZoneText(zones), again) || again.size() != zones.size()) std::abort();
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (again[i].quantity != zones[i].quantity || again[i].side != zones[i].side ||
            again[i].mode != zones[i].mode || again[i].delayMinutes != zones[i].delayMinutes)
            std::abort();
    }
    return 0;
}
