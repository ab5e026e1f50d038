#include "mvlog_stats.h"

#include <QString>

#include "recording/analysis.h"
#include "recording/analysis_texts.h"

void WriteStatsLines(const RecordingAnalysis& analysis, std::FILE* out) {
    QString text;
    for (const StatsLine& line : StatsLines(analysis))
        text += line.caption + QLatin1Char('\t') + line.value + QLatin1Char('\n');
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), out);
}

int ShowRecordingStats(const CRecording& r, double activationEnergyKj, std::FILE* out) {
    WriteStatsLines(AnalyseRecording(r, activationEnergyKj), out);
    return 0;
}
