#include "export/recording_export.h"

#include "export/csv_export.h"
#include "export/spread_sheet.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

std::optional<ExportFormat> ExportFormatOfName(const QString& name) {
    if (name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive)) return ExportFormat::kWorkbook;
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) return ExportFormat::kCsv;
    return std::nullopt;
}

namespace {

ExportOutcome ExportWorkbook(const CRecording& recording, const QString& path,
                             const ExportProgress& progress,
                             const std::function<void(const QString&)>& tell) {
    ExportOutcome outcome;
    try {
        CSpreadSheet sheet(path, LoadText(29), true);
        sheet.m_showMessage = tell;
        // The user's own Data sheet is not overwritten without its backup.
        if (sheet.BackupFailed()) {
            outcome.databaseError = LoadOwnText(OwnText::kBackupFailed).arg(sheet.LastError());
            if (tell) tell(outcome.databaseError);
            return outcome;
        }
        const SummaryListTable summary(recording);
        const RecordListTable records(recording);
        sheet.ExportList(summary, LoadText(34), path);
        outcome.ok = sheet.ExportList(records, LoadText(29), path, progress);
    } catch (const DatabaseError& error) {
        outcome.ok = false;
        outcome.databaseError = error.Text();
    }
    return outcome;
}

}  // namespace

ExportOutcome ExportRecording(const CRecording& recording, ExportFormat format, const QString& path,
                              const ExportProgress& progress,
                              const std::function<void(const QString&)>& tell) {
    if (format == ExportFormat::kWorkbook) return ExportWorkbook(recording, path, progress, tell);
    const CsvReadingTable table(recording);
    return ExportOutcome{WriteCsv(table, path, progress).ok(), QString()};
}
