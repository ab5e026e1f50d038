/*
 * Runs one mvlog invocation. It parses the arguments, answers help, version and option errors, and
 * sets the language and temperature unit. Logger, archive, key, audit and verify commands go to
 * their own handlers. Every other command except sample first loads the recording named by the
 * first file. Export, print and report pass their exit status to a lambda that, on success,
 * records the written file in the audit trail and signs it when a key was loaded. Info, list and
 * stats write to out, then flush and test the stream, so a failed write still exits with 1.
 */
#include "mvlog_commands.h"

#include <QFileInfo>
#include <memory>

#include "export/recording_export.h"
#include "mvlog_archive.h"
#include "mvlog_audit.h"
#include "mvlog_file_failure.h"
#include "mvlog_logger.h"
#include "mvlog_options.h"
#include "mvlog_outputs.h"
#include "mvlog_print.h"
#include "mvlog_report.h"
#include "mvlog_session.h"
#include "mvlog_signing.h"
#include "mvlog_stats.h"
#include "mvlog_zones.h"
#include "platform/log.h"
#include "platform/version.h"
#include "recording/analysis.h"
#include "recording/page_texts.h"
#include "recording/recording.h"
#include "recording/recording_file.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "texts/language.h"
#include "texts/texts.h"

namespace {

// Writes the text's UTF-8 bytes and adds no newline; callers that care about failure check ferror
// after flushing.
void Write(std::FILE* f, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), f);
}

// Opens and reads a recording file; on failure says so with the program's own text, the path
// as it was given and why.
bool LoadRecording(CRecording& r, const QString& path, std::FILE* err) {
    CRecordingFile file(r);
    Status read = file.Open(path, CRecordingFile::kModeRead);
    // The read runs only after a successful open, so read holds whichever step failed first.
    if (read) read = file.ReadRecording();
    if (!read) {
        // Clears the recording so a failed read leaves nothing half-filled behind.
        r.Reset();
        Write(err, MvlogFileFailure(path, read, FileAccess::kRead));
    }
    return read.ok();
}

int Info(const CRecording& r, std::FILE* out) {
    QString text;
    for (const SummaryItem& item : SummaryItems(r))
        text += item.caption + QLatin1Char('\t') + MvlogEscaped(item.value) + QLatin1Char('\n');
    Write(out, text);
    return 0;
}

int List(const CRecording& r, std::FILE* out) {
    const int columns = ListColumnCount(r);
    QString line;
    // Writes only the rows counted as shown; a recording with none gives no output and status 0.
    for (int row = 0; row < r.m_shownCount; ++row) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            // Cells are tab-separated; three columns give "a\tb\tc\n".
            if (c) line += QLatin1Char('\t');
            line += ListCellText(r, row, c);
        }
        line += QLatin1Char('\n');
        Write(out, line);
    }
    return 0;
}

int Sample(CRecording& r, const MvlogOptions& o, std::FILE* err) {
    SampleSpec spec;
    spec.kind = o.kind;
    spec.count = o.count;
    spec.intervalMinutes = o.intervalMinutes;
    GenerateSampleRecording(r, spec);
    CRecordingFile file(r);
    Status written = file.Open(o.output, CRecordingFile::kModeWrite);
    if (written) written = file.WriteRecording();
    if (!written) {
        Write(err, MvlogFileFailure(o.output, written, FileAccess::kWrite));
        return 1;
    }
    // The success message goes to err, leaving out free for data.
    Write(err, LoadText(37) + QFileInfo(o.output).fileName() + QLatin1Char('\n'));
    return 0;
}

// The same export as the window's Save, by the extension of the output; a refusal of the
// workbook engine (a second export into one workbook, say) is told with its own text.
int Export(const CRecording& r, const QString& output, std::FILE* err) {
    // The format comes from the output's name, so that name must name a known format here.
    const ExportOutcome outcome =
        ExportRecording(r, *ExportFormatOfName(output), output, {},
                        [err](const QString& message) { Write(err, message + QLatin1Char('\n')); });
    // A database message is reported whether or not the export itself succeeded.
    if (!outcome.databaseError.isEmpty())
        Write(err, QStringLiteral("mvlog: ") + outcome.databaseError + QLatin1Char('\n'));
    if (outcome.ok) {
        Write(err, LoadText(37) + QFileInfo(output).fileName() + QLatin1Char('\n'));
        return 0;
    }
    // A refusal of the workbook engine was told with its own reason on the line before.
    Write(err, MvlogFileFailure(output, outcome.fileStatus, FileAccess::kWrite));
    return 1;
}

}  // namespace

int RunMvlog(const QStringList& args, std::FILE* out, std::FILE* err) {
    const MvlogOptions o = ParseMvlogOptions(args);
    // Help and version are answered before option errors are looked at.
    if (o.help) {
        Write(out, QString::fromLatin1(kMvlogUsage));
        return 0;
    }
    if (o.version) {
        Write(out, QStringLiteral("mvlog " MOLVANE_VERSION "\n"));
        return 0;
    }
    if (!o.error.isEmpty()) {
        Write(err, QStringLiteral("mvlog: ") + o.error + QStringLiteral("\nTry 'mvlog --help'.\n"));
        // Status 2 marks a usage error, apart from 1 for a failed run.
        return 2;
    }

    if (o.verbose) EnableVerboseLogging();
    // The language and unit texts are set up before any command writes text.
    InitLanguage(o.language);
    InitUnitTexts();
    // With --unit given, true selects Fahrenheit and false Celsius; without it the global unit is
    // left as it is.
    if (o.fahrenheit) g_tempUnit = *o.fahrenheit ? g_unitF : g_unitC;
    // A refusal comes back as the exit status; none means go on.
    if (const auto refused = CheckMvlogOutputs(o, out, err)) return *refused;

    if (o.command == QLatin1String("archive")) return RunArchiveCommand(o, out, err);
    if (o.command == QLatin1String("download")) return DownloadFromLogger(o, err);
    if (o.command == QLatin1String("status")) return ShowLoggerStatus(o, out, err);
    if (o.command == QLatin1String("start")) return StartLogger(o, out, err);
    if (o.command == QLatin1String("stop")) return StopLogger(o, out, err);
    if (o.command == QLatin1String("clock")) return CalibrateLoggerClock(o, err);
    if (o.command == QLatin1String("watch")) return WatchForLoggers(o, out, err);
    if (o.command == QLatin1String("loggers")) return ListLoggers(out);
    // "key register" is tested before plain "key" so KeyCommand does not take it.
    if (o.command == QLatin1String("key") && o.files.value(0) == QLatin1String("register"))
        return KeyRegisterCommand(o, out, err);
    if (o.command == QLatin1String("key")) return KeyCommand(o, out, err);
    if (o.command == QLatin1String("audit")) return AuditCommand(o, out, err);
    if (o.command == QLatin1String("verify")) return VerifyCommand(o, out, err);
    auto recording = std::make_unique<CRecording>();
    // Sample reads no input file, so it runs before the recording is loaded.
    if (o.command == QLatin1String("sample")) return Sample(*recording, o, err);
    if (!LoadRecording(*recording, o.files.front(), err)) return 1;
    // A file asked to be signed is not written without a key to sign it with.
    StationKeyPair key;
    if (o.sign) {
        // The key is loaded before any output is produced, so a missing key stops the command with
        // nothing written.
        if (const auto failed = LoadSigningKey(key, err)) return *failed;
    }
    // The key id is empty when not signing; print and report receive it as given.
    const QString keyId = o.sign ? KeyIdText(key.pub.id) : QString();
    // A file written leaves its entry in the audit trail, and is signed when asked.
    const auto recorded = [&](int status, AuditAction action, const QString& path) {
        // A failed command passes its status through unrecorded. On success the details name both
        // absolute paths, e.g. "file /data/out.csv, from /data/in.mvrd".
        if (status != 0) return status;
        const QString details = QStringLiteral("file %1, from %2")
                                    .arg(QFileInfo(path).absoluteFilePath(),
                                         QFileInfo(o.files.front()).absoluteFilePath());
        return RecordOutput({action, recording->m_id, details, path}, o.sign ? &key : nullptr, err);
    };
    if (o.command == QLatin1String("export")) {
        // A CSV is for other programs: what a script gets must not depend on the language of
        // the machine it runs on. Degrees C unless --unit says otherwise.
        if (!o.fahrenheit && ExportFormatOfName(o.files[1]) == ExportFormat::kCsv)
            g_tempUnit = g_unitC;
        return recorded(Export(*recording, o.files[1], err), AuditAction::kExport, o.files[1]);
    }
    if (o.command == QLatin1String("print"))
        return recorded(PrintRecordingToPdf(*recording, o, err, keyId), AuditAction::kPrint,
                        o.output);
    if (o.command == QLatin1String("report"))
        return recorded(ReportRecordingToPdf(*recording, o, err, keyId), AuditAction::kReport,
                        o.output);
    if (o.command == QLatin1String("stats")) {
        std::vector<AlarmZone> zones;
        // Zones are resolved first; their failure status ends the command before any stats are
        // written.
        if (const auto failed = MvlogZones(o, *recording, nullptr, zones, err)) return *failed;
        const int status = ShowRecordingStats(
            *recording, o.activationEnergy.value_or(kDefaultActivationEnergyKj), zones, out);
        // Flushing first lets ferror see errors from buffered writes.
        std::fflush(out);
        return std::ferror(out) ? 1 : status;
    }
    const int status =
        o.command == QLatin1String("info") ? Info(*recording, out) : List(*recording, out);
    std::fflush(out);
    return std::ferror(out) ? 1 : status;
}
