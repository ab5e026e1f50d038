#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "export/export_table.h"
#include "platform/status.h"
#include "recording/recording.h"

// The formats a recording is exported to, and the one entry every caller (Save, mvlog export)
// goes through.
enum class ExportFormat { kWorkbook, kCsv };

struct ExportOutcome {
    bool ok = false;
    // The workbook engine's own text when it refused a statement or the connection; the caller
    // shows it (a message box, standard error). Empty otherwise.
    QString databaseError;
    // Why the file system refused a CSV file (FileFailureReason tells it); the workbook engine
    // says its own reasons in databaseError.
    Status fileStatus;
};

// The format a file name asks for by its extension (".xls", ".csv", any case); none otherwise.
std::optional<ExportFormat> ExportFormatOfName(const QString& name);

// Workbook: a CSpreadSheet on the path with the sheet "Data" and a backup (an existing "Data"
// sheet is copied to "CSpreadSheetBackup"), then the summary list as table "Summary" and the
// record list as table "Data" (texts in the current language and unit, as the pages show them);
// the outcome is that of the second table. CSV: the readings for other programs (csv_export.h).
// Messages for the user go to tell.
ExportOutcome ExportRecording(const CRecording& recording, ExportFormat format, const QString& path,
                              const ExportProgress& progress = {},
                              const std::function<void(const QString&)>& tell = {});
