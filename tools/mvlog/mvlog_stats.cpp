#include "mvlog_stats.h"

#include <QString>

#include "mvlog_session.h"
#include "recording/analysis.h"
#include "recording/analysis_texts.h"
#include "recording/zone_texts.h"

void WriteStatsLines(const RecordingAnalysis& analysis, std::FILE* out) {
    QString text;
    for (const StatsLine& line : StatsLines(analysis))
        text += line.caption + QLatin1Char('\t') + line.value + QLatin1Char('\n');
    // The name as written in the zone file, escaped as identities are (a backslash, a tab, a
    // control character), so a line stays two fields.
    for (size_t i = 0; i < analysis.zones.size(); ++i)
        text += QStringLiteral("zone ") + MvlogEscaped(analysis.zones[i].name) + QLatin1Char('\t') +
                ZoneStatsValue(analysis.zoneResults[i]) + QLatin1Char('\n');
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), out);
}

int ShowRecordingStats(const CRecording& r, double activationEnergyKj,
                       const std::vector<AlarmZone>& zones, std::FILE* out) {
    WriteStatsLines(AnalyseRecording(r, activationEnergyKj, zones), out);
    return 0;
}
