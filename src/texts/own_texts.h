#pragma once

#include <QString>
#include <QtGlobal>

// Texts of our own, beyond the numbered table: what the program says where it does more than
// the loggers' original software did. Each exists in English and Chinese like the others.
enum class OwnText : int {
    kFileBusyDuringDownload,  // Open or Save reached while a download fills the recording
    kDownloadIncomplete,      // %1 readings of %2 arrived before the logger went
    kUsbAccessDenied,         // a USB logger at node %1 this user may not open
    kUsbAccessNotAtSeat,      // the same, the rule installed, the user not at the seat
    kUsbAccessReplug,         // the same, the rule installed and granting: plug in again
    kSerialAccessDenied,      // the bridge port %1 this user may not open
    kUsbInUse,                // the USB logger at node %1 is held by another program
    kSerialInUse,             // the bridge port %1 is held by another program
    kBridgeWithoutPort,       // a serial adapter at %1 that has no serial port
    kBackupFailed,            // the workbook's Data sheet could not be backed up: %1 why
    // The analysis: the captions of `mvlog stats`, its value words and the Analysis page.
    kStatsReadings,
    kStatsTempMean,
    kStatsTempStdDev,
    kStatsMkt,
    kStatsTempAbove,
    kStatsTempBelow,
    kStatsTempInRange,
    kStatsHumiMean,
    kStatsHumiStdDev,
    kStatsHumiAbove,
    kStatsHumiBelow,
    kStatsHumiInRange,
    kStatsReadingCount,   // %1 readings outside
    kStatsMinutes,        // %1 minutes
    kStatsLongest,        // the longest run, %1 minutes
    kStatsFirst,          // the first reading outside at %1
    kStatsDegreeHours,    // %1 in degree-hours of the unit shown
    kStatsHumidityHours,  // %1 in %RH-hours
    kStatsSeparator,      // between the parts of an excursion
    kStatsNoLimit,
    kStatsNoReadings,
    kStatsNotDefined,  // MKT with a reading below absolute zero
    kAnalysisTab,
    kAnalysisMean,
    kAnalysisStdDev,
    kAnalysisInRange,
    kAnalysisAbove,
    kAnalysisBelow,
    kAnalysisTime,
    kAnalysisLongest,
    kAnalysisFirst,
    kAnalysisDegreeHours,
    kAnalysisHistogram,  // title of the histogram, %1 the unit
    kAnalysisRangeBar,   // title of the below / in / above bar
    kAnalysisBarBelow,
    kAnalysisBarIn,
    kAnalysisBarAbove,
    kAnalysisActivationEnergy,  // caption of the MKT activation energy box
    kDownloadKept,              // after a download's status text: kept at path %1
    kDownloadNotKept,           // after a download's status text: keeping in folder %1 failed
    kUnsavedDownload,           // before the Exit question: the download was neither saved nor kept
    // Automatic downloads: the window's choice and what mvlog watch adds to a logger's line.
    kAutoDownload,
    kKeepDownloads,  // the window's choice to keep every download in folder %1
    kMoreLoggers,    // after the status line: %1 loggers attached besides the one shown
    kLoggersMenu,    // the context menu's list of attached loggers
    kLoggerAtPlace,  // a logger in that list: its place %1
    kWatchRestarted,
    kWatchNotRestarted,
    kWatchNotRestartable,
    // A Start that turns an alarm off (equal limits) asks first: a line for each such alarm,
    // %1 and %2 the limits it had, then the question.
    kTempAlarmOff,
    kHumiAlarmOff,
    kStartWithAlarmOff,
    kCalibrateWithStart,      // Calibration Time's tooltip: this logger's clock is set by Start
    kCalibrateNoClockRecord,  // the same: this logger's model takes no clock record over USB
    // Why a file could not be opened or saved: the reason after " Failure to open this file :"
    // or " Failure to save this file :" and the file's path.
    kFileNotFound,
    kFileIsFolder,
    kFilePermissionDenied,
    kFileReadOnlySystem,
    kFileNoSpace,
    kFileNotARecording,
    kFileDoesNotFit,  // a value of the recording has no place in a recording file
    kFileSystemError,
    kFileLinkNotFollowed,    // a symbolic link at a name the program made
    kFileLinkElsewhere,      // the user's name a link not theirs, or into another's folder
    kFileIsOpenedRecording,  // a report over the file the recording on screen came from
    // After a download's status text: what became of it in the archive (%1 new readings; %1
    // the archive's reason).
    kDownloadArchived,
    kDownloadNotYetArchived,
    // The same after the window's "Kept as" once it is known.
    kKeptArchived,
    kKeptNotYetArchived,  // %1 why the archive did not take it
    // The archive's history in the window, and where the archive is.
    kHistoryMenu,
    kHistoryTitle,
    kHistoryPeriod,
    kHistoryTo,
    kHistoryWhole,
    kHistoryIdentity,
    kHistoryKind,
    kHistoryDescription,
    kHistoryFirst,
    kHistoryLast,
    kHistoryReadings,
    kHistoryDownloads,
    kHistoryExcursions,
    kHistoryTemperature,   // what a temperature logger measures
    kHistoryTempHumi,      // what a temperature-humidity logger measures
    kHistoryStretches,     // %1 the logger: its stretches without gaps in the period
    kHistoryChooseLogger,  // where the stretches go before a logger is chosen
    kHistoryNoStretches,   // %1 the logger, without readings in the period
    kHistoryStretchFrom,
    kHistoryStretchTo,
    kHistoryInterval,
    kHistoryShow,
    kHistoryClose,
    kHistoryReading,     // while the archive is read
    kHistoryReadFailed,  // %1 where the archive is, %2 its own words
    kHistoryLoggers,     // %1 loggers in the archive at %2
    kHistoryShown,       // status line: %1 the logger, %2 and %3 the stretch's ends
    kHistoryCut,         // after it: only the first %1 readings fit
    kArchiveMenu,
    kArchiveTitle,
    kArchiveUrlCaption,
    kArchiveOverridden,  // %1 the URL in MOLVANE_ARCHIVE, which the setting gives way to
    kArchiveUrlNotAUrl,
    kArchiveUrlPassword,
    kArchiveUrlNoFile,
    kArchiveUrlRelative,
    // Alarm zones: their condition and result, on the Analysis page and in the trip report.
    kZoneTemperature,
    kZoneHumidity,
    kZoneSingle,      // longer than %1 min at a stretch
    kZoneCumulative,  // longer than %1 min in all
    kZoneTriggered,
    kZoneNotTriggered,
    kZonesTitle,
    kZoneName,
    kZoneCondition,
    kZoneResult,
    kZoneBeyond,
    kZoneEvents,
    kZoneFirst,
    // The trip report. The verdict's word is English in both languages (it decides, as a
    // stamp does); a line under it says it in the language shown.
    kReportTitle,
    kReportLogger,
    kReportIdentity,
    kReportKindCaption,
    kReportKind,  // %1 what it measures, %2 the kind's number
    kReportDescription,
    kReportRecording,
    kReportStart,
    kReportStop,
    kReportInterval,
    kReportReadings,
    kReportPeriod,  // %1 to %2, the period page 1 covers
    kReportPassNote,
    kReportAlarmNote,  // %1 of %2 zones triggered
    kReportNoLimitsNote,
    kReportZonesContinued,      // the zone table goes on on page %1: %2 more, %3 triggered
    kReportZonesContinuedFrom,  // its heading there: continued from page %1
    kReportStatistics,
    kReportMinimum,
    kReportMaximum,
    kReportMean,
    kReportMkt,
    kReportChart,
    kReportMade,  // %1 when the report was made
    kReportAction,
    kRecordingSha256,  // %1 the recording's SHA-256, at the foot of printed pages
    kSignedWithKey,    // after it: %1 the signing key's id
    // The window's signing of what it writes and its audit trail entries.
    kSignSaved,           // the context menu's choice
    kStationKeyMade,      // %1 the new key's id
    kNotWrittenUnsigned,  // why a file asked to be signed was not written: %1 the key's problem
    kKeptUnsigned,        // after "Kept as": %1 why it is not signed
    kSigned,              // after a file's status: its signature is beside it
    kNotSigned,           // %1 the signature file's name, %2 why it was not written
    kNotAudited,          // %1 why the audit trail did not take the entry
    // Why the station key %1 cannot sign (%2 the system's reason).
    kKeyMissing,
    kKeyExists,
    kKeyTooOpen,
    kKeyUnreadable,
    kKeyNotAKey,
    kKeyEncrypted,
    kKeyNoRandomness,
    kKeyWriteFailed,
    // The Analysis page's zone editor: the choice, the own zones' line at fault (%1 the line,
    // %2 why), the report's choice and the report refused for want of readings.
    kZonesCharts,
    kZonesChoice,
    kZonesLimits,
    kZones2To8,
    kZonesOwn,
    kZonesApply,
    kZoneLineProblem,
    kZoneFieldCount,
    kZoneQuantityWord,
    kZoneSideWord,
    kZoneThresholdNumber,
    kZoneModeWord,
    kZoneDelayMinutes,
    kZoneNoHumidity,
    kReportWithReadings,
    kReportNothingToJudge,
    kOk,
    kCancel,
};

// The text in the language g_language names.
QString LoadOwnText(OwnText text);
// The text in a given language.
QString LoadOwnText(OwnText text, quint16 language);
