#include "export/recording_export.h"

#include "export/csv_export.h"
#include "export/spread_sheet.h"
#include "export/workbook/workbook_connection.h"
#include "texts/own_texts.h"
#include "texts/texts.h"

std::optional<ExportFormat> ExportFormatOfName(const QString& name) {
    if (name.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive)) return ExportFormat::kWorkbook;
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) return ExportFormat::kCsv;
    return std::nullopt;
}

namespace {

// The whole export is one change to the workbook: the backup of its Data sheet, our tables
// replaced, every other sheet kept. It is written at the end, through a temporary file, or not
// at all: whatever fails or is cancelled leaves the file as it was.
ExportOutcome ExportWorkbook(const CRecording& recording, const QString& path,
                             const ExportProgress& progress,
                             const std::function<void(const QString&)>& tell) {
    ExportOutcome outcome;
    const QString summaryTable = LoadText(34);
    const QString dataTable = LoadText(29);
    WorkbookConnection database;
    try {
        QString error;
        if (!database.Open(WorkbookConnectString(FindExcelDriverName(), path), &error))
            throw DatabaseError(error);
        CSpreadSheet sheet(path, dataTable, true, &database);
        sheet.m_showMessage = tell;
        // The user's own Data sheet is not overwritten without its backup.
        if (sheet.BackupFailed()) {
            database.Discard();
            outcome.databaseError = LoadOwnText(OwnText::kBackupFailed).arg(sheet.LastError());
            if (tell) tell(outcome.databaseError);
            return outcome;
        }
        // A table of ours from an earlier export is replaced: emptied where it is, so the
        // sheets keep their order.
        for (const QString& table : {summaryTable, dataTable, dataTable + QLatin1Char('2')})
            if (database.TableNames().contains(table, Qt::CaseInsensitive) &&
                !sheet.RemoveSheet(table))
                throw DatabaseError(sheet.LastError());
        const SummaryListTable summary(recording);
        const RecordListTable records(recording);
        outcome.ok = sheet.ExportList(summary, summaryTable, path, {}, &database) &&
                     sheet.ExportList(records, dataTable, path, progress, &database);
        if (outcome.ok && !database.Close(&error)) throw DatabaseError(error);
    } catch (const DatabaseError& error) {
        outcome.ok = false;
        outcome.databaseError = error.Text();
    }
    if (!outcome.ok) database.Discard();
    return outcome;
}

}  // namespace

ExportOutcome ExportRecording(const CRecording& recording, ExportFormat format, const QString& path,
                              const ExportProgress& progress,
                              const std::function<void(const QString&)>& tell) {
    if (format == ExportFormat::kWorkbook) return ExportWorkbook(recording, path, progress, tell);
    const CsvReadingTable table(recording);
    const Status written = WriteCsv(table, path, progress);
    return ExportOutcome{written.ok(), QString(), written};
}
