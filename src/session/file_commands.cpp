/*
 * Carries out the Open and Save commands apart from the dialogs. Command-line names and save names
 * are split by string search, and a Save becomes a plan of up to three files. Opening keeps the
 * shown recording when a file is rejected, and clears the logger-only state when it is read.
 * Saving refuses a recording without readings before any file is touched.
 */
#include "session/file_commands.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "recording/recording_file.h"
#include "session/user_settings.h"
#include "texts/texts.h"

CommandLineFile ParseCommandLineFile(const QString& input) {
    QString text = input;
    if (text.startsWith(QLatin1Char('"'))) {
        const qsizetype q = text.indexOf(QLatin1Char('"'), 1);
        // Needs a closing quote after at least one character: "\"/a/b.mvrd\" -x" gives /a/b.mvrd,
        // while an unclosed quote or "\"\"" leaves the text whole.
        if (q > 1) text = text.mid(1, q - 1);
    }
    CommandLineFile f;
    f.path = text;
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // A dot at the very start gives no extension, so ".hidden" has none.
    if (dot > 0) f.extension = text.mid(dot + 1);
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    // Without a slash after the first character the name stays empty.
    if (slash > 0) f.name = text.mid(slash + 1);
    return f;
}

SaveName RecordingSaveName(const QString& path, const QString& name) {
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // The first dot counts, so "a.b.mvrd" has extension "b.mvrd" and is saved as "a.b.mvrd.mvrd";
    // a name with no dot is its own extension.
    const QString extension = dot >= 0 ? name.mid(dot + 1) : name;
    if (extension == kRecordingExtension) return {path, name};
    return {path + QStringLiteral(".mvrd"), name + QStringLiteral(".mvrd")};
}

SavePlan PlanSave(const QString& path, const QString& name, int filter) {
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot + 1) : name;
    // The extension is appended to both the path and the name unless the name already has exactly
    // that extension.
    auto named = [&](const QString& wanted) {
        if (extension == wanted) return SaveName{path, name};
        const QString suffix = QLatin1Char('.') + wanted;
        return SaveName{path + suffix, name + suffix};
    };
    SavePlan plan;
    // Each file is chosen on its own, so "x.csv" with filter 1 plans x.csv.mvrd and x.csv.
    if (extension == kRecordingExtension || filter == kSaveRecording)
        plan.recording = named(kRecordingExtension);
    if (extension == QLatin1String("xls") || filter == kSaveWorkbook)
        plan.workbook = named(QStringLiteral("xls"));
    if (extension == QLatin1String("csv") || filter == kSaveCsv)
        plan.csv = named(QStringLiteral("csv"));
    return plan;
}

OpenOutcome OpenRecordingFile(CRecording& r, const QString& path, Status* why) {
    CRecordingFile file(r);
    if (const Status opened = file.Open(path, CRecordingFile::kModeRead); !opened) {
        if (why) *why = opened;
        return OpenOutcome::kNotOpened;
    }
    // The reader replaces the recording only when the whole file was valid: a rejected file
    // leaves the recording on screen, perhaps an unsaved download, as it was.
    const std::uint8_t dataState = r.m_dataState;
    // The reader starts from no data flags; on a rejection the flags held before are put back.
    r.m_dataState = 0;
    if (const Status read = file.ReadRecording(); !read) {
        r.m_dataState = dataState;
        if (why) *why = read;
        return OpenOutcome::kRejected;
    }
    // The file holds no live logger state, so the battery, status and description flags are
    // cleared and the times are rebuilt from the readings read.
    r.ComputeTimes();
    r.m_batteryLevel = 0;
    r.m_statusValid = false;
    r.m_descriptionRead = false;
    r.m_loggerLimits.reset();  // a file's limits are not what a logger holds now
    return OpenOutcome::kOpened;
}

QString OpenStatusText(OpenOutcome outcome, const QString& name) {
    switch (outcome) {
        case OpenOutcome::kOpened:
            // The name is appended to the loaded text, which carries its own leading words.
            return LoadText(39) + name;
        case OpenOutcome::kRejected:
        case OpenOutcome::kNotOpened:
            return LoadText(40) + name;
    }
    return QString();
}

bool HasReadingsToSave(const CRecording& r) {
    // Both a positive shown count and the readings flag are needed.
    return r.m_shownCount > 0 && (r.m_dataState & kDataReadings);
}

Status SaveRecordingFile(CRecording& r, const QString& path, NameOrigin origin) {
    // Checked before opening, so a recording without readings never creates or truncates a file.
    if (!HasReadingsToSave(r)) return Status(StatusCode::kBadData);
    CRecordingFile file(r);
    if (const Status opened = file.Open(path, CRecordingFile::kModeWrite, origin); !opened)
        return opened;
    return file.WriteRecording();
}

QString SaveStatusText(bool saved, const QString& name) {
    // Text 37 follows a save and text 38 a failure, each followed by the name.
    return LoadText(saved ? 37 : 38) + name;
}

QString FileDialogFolder() {
    // The last folder used wins; otherwise Documents is used only when it exists as a folder, and
    // home comes last.
    if (const QString last = LastFileFolder(); !last.isEmpty()) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}
