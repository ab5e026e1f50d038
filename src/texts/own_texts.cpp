/*
 * Keeps the program's own texts in English and Chinese and hands one out by its OwnText id. The
 * constant table kOwnTexts pairs each listed id with both translations. LoadOwnText with a
 * language scans the table for the id and converts the chosen string to a new QString; the
 * one-argument overload passes g_language, which InitLanguage sets at start-up. Texts come back
 * with their %1 and %2 markers still in place, for the caller to fill with QString::arg. For
 * example, kStatsHumidityHours "%1 %RH-hours" with arg("12.5") gives "12.5 %RH-hours", because arg
 * replaces only markers of the form %N with digits, and %R is not one. Nothing is cached: each
 * call searches the table again.
 */
#include "texts/own_texts.h"

#include "platform/system_language.h"
#include "texts/texts.h"

namespace {

// One row of the table: an id and its two translations as UTF-16 string literals. Rows are found
// by comparing the id, not by position, so the table's order need not follow the enum's and a new
// text can go anywhere in it. If an id were given twice, only its first row could ever be
// returned, since the search stops at the first match.
struct OwnEntry {
    // The key that LoadOwnText compares against; an OwnText value with no row here yields an empty
    // text.
    OwnText id;
    // Returned for every language id other than kLanguageChinese, so English is also the fallback
    // for any other locale. A string literal has static storage, so the pointer stays valid for
    // the whole run.
    const char16_t* english;
    // Returned only when the language is exactly kLanguageChinese. Its punctuation is full-width,
    // so even the separator row differs between the two languages: ", " in English against "，" in
    // Chinese.
    const char16_t* chinese;
};

// Status texts begin with one blank, as the numbered ones do.
constexpr OwnEntry kOwnTexts[] = {
    {OwnText::kFileBusyDuringDownload, u" Please wait: a download is under way.",
     u" 请稍候：正在下载数据。"},
    {OwnText::kDownloadIncomplete,
     u" Download incomplete: %1 of %2 readings received before the instrument went.",
     u" 数据下载未完成：仪器断开前已收到 %1 / %2 条数据。"},
    {OwnText::kUsbAccessDenied,
     u" Instrument at %1 found, but this user may not open it: install the udev rule "
     u"70-molvane-loggers.rules and plug it in again.",
     u" 发现仪器（%1），但当前用户无权打开：请安装 udev 规则 70-molvane-loggers.rules "
     u"后重新插入仪器。"},
    {OwnText::kUsbAccessNotAtSeat,
     u" Instrument at %1 found, but this user is not logged in at the computer's seat, where the "
     u"udev rule grants access: add the user to the plugdev group (sudo usermod -aG plugdev "
     u"USER) and log in again.",
     u" 发现仪器（%1），但当前用户未在本机座席登录，udev 规则只授权座席用户：请将用户加入 plugdev "
     u"组（sudo usermod -aG plugdev 用户名）后重新登录。"},
    {OwnText::kUsbAccessReplug,
     u" Instrument at %1 found, but this user may not open it yet: plug it in again so that "
     u"the installed udev rule applies to it.",
     u" 发现仪器（%1），但当前用户暂时无权打开：请重新插入仪器，使已安装的 udev 规则生效。"},
    {OwnText::kSerialAccessDenied,
     u" Port %1 of the instrument cannot be opened: permission denied. Add this user to the "
     u"dialout group and log in again.",
     u" 无法打开仪器端口 %1：权限不足。请将当前用户加入 dialout 组后重新登录。"},
    {OwnText::kUsbInUse,
     u" Instrument at %1 is in use by another program (perhaps another window or mvlog): close "
     u"it there and plug the instrument in again.",
     u" 仪器（%1）正被其他程序占用（可能是另一个窗口或 mvlog）：请在那里关闭后重新插入仪器。"},
    {OwnText::kSerialInUse,
     u" Port %1 of the instrument is in use by another program (perhaps another window or "
     u"mvlog): close it there; the port is tried again for a while.",
     u" 仪器端口 %1 正被其他程序占用（可能是另一个窗口或 "
     u"mvlog）：请在那里关闭，本程序会在一段时间内重试。"},
    {OwnText::kBridgeWithoutPort,
     u" The instrument's serial adapter at %1 has no serial port: a braille display driver has "
     u"claimed it (sudo apt remove brltty) or the ch341 driver is missing (sudo modprobe ch341). "
     u"Then plug it in again.",
     u" 仪器的串口适配器（%1）没有串口：可能被盲文显示器驱动占用（sudo apt remove brltty），或缺少 "
     u"ch341 驱动（sudo modprobe ch341）。处理后请重新插入。"},
    {OwnText::kBackupFailed,
     u" The workbook's Data sheet could not be backed up, so nothing was written: %1",
     u" 无法备份工作簿的 Data 表，因此未写入任何内容：%1"},
    {OwnText::kStatsReadings, u"readings", u"数据条数"},
    {OwnText::kStatsTempMean, u"temperature mean", u"温度平均值"},
    {OwnText::kStatsTempStdDev, u"temperature std dev", u"温度标准差"},
    {OwnText::kStatsMkt, u"mean kinetic temperature", u"平均动力学温度"},
    {OwnText::kStatsTempAbove, u"above upper temperature limit", u"高于温度报警上限"},
    {OwnText::kStatsTempBelow, u"below lower temperature limit", u"低于温度报警下限"},
    {OwnText::kStatsTempInRange, u"temperature in range", u"温度在报警范围内"},
    {OwnText::kStatsHumiMean, u"humidity mean", u"湿度平均值"},
    {OwnText::kStatsHumiStdDev, u"humidity std dev", u"湿度标准差"},
    {OwnText::kStatsHumiAbove, u"above upper humidity limit", u"高于湿度报警上限"},
    {OwnText::kStatsHumiBelow, u"below lower humidity limit", u"低于湿度报警下限"},
    {OwnText::kStatsHumiInRange, u"humidity in range", u"湿度在报警范围内"},
    {OwnText::kStatsReadingCount, u"%1 readings", u"%1 条"},
    {OwnText::kStatsMinutes, u"%1 min", u"%1 分钟"},
    {OwnText::kStatsLongest, u"longest %1 min", u"最长 %1 分钟"},
    {OwnText::kStatsFirst, u"first %1", u"首次 %1"},
    {OwnText::kStatsDegreeHours, u"%1 degree-hours", u"%1 度·小时"},
    {OwnText::kStatsHumidityHours, u"%1 %RH-hours", u"%1 %RH·小时"},
    {OwnText::kStatsSeparator, u", ", u"，"},
    {OwnText::kStatsNoLimit, u"no limit", u"无报警限"},
    {OwnText::kStatsNoReadings, u"no readings", u"无数据"},
    {OwnText::kStatsNotDefined, u"not defined", u"无定义"},
    {OwnText::kAnalysisTab, u"Analysis", u"分析"},
    {OwnText::kAnalysisMean, u"mean", u"平均值"},
    {OwnText::kAnalysisStdDev, u"std dev", u"标准差"},
    {OwnText::kAnalysisInRange, u"in range", u"在报警范围内"},
    {OwnText::kAnalysisAbove, u"above upper limit", u"高于报警上限"},
    {OwnText::kAnalysisBelow, u"below lower limit", u"低于报警下限"},
    {OwnText::kAnalysisTime, u"time", u"累计时间"},
    {OwnText::kAnalysisLongest, u"longest", u"最长持续"},
    {OwnText::kAnalysisFirst, u"first", u"首次"},
    {OwnText::kAnalysisDegreeHours, u"degree-hours", u"度·小时"},
    {OwnText::kAnalysisHistogram, u"Temperature readings (%1)", u"温度分布（%1）"},
    {OwnText::kAnalysisRangeBar, u"Time below / in / above the temperature range",
     u"低于 / 在 / 高于温度报警范围的时间"},
    {OwnText::kAnalysisBarBelow, u"below", u"低于"},
    {OwnText::kAnalysisBarIn, u"in range", u"范围内"},
    {OwnText::kAnalysisBarAbove, u"above", u"高于"},
    {OwnText::kAnalysisActivationEnergy, u"MKT activation energy (kJ/mol):",
     u"MKT 活化能（kJ/mol）："},
    {OwnText::kDownloadKept, u" Kept as %1", u" 已保存副本：%1"},
    {OwnText::kDownloadNotKept, u" No copy could be kept in %1: please save it.",
     u" 无法在 %1 保存副本，请手动保存。"},
    {OwnText::kUnsavedDownload, u"The downloaded recording has not been saved.",
     u"下载的数据尚未保存。"},
    {OwnText::kAutoDownload, u"Download automatically", u"自动下载"},
    {OwnText::kKeepDownloads, u"Keep every download in %1", u"每次下载都在 %1 保存副本"},
    {OwnText::kMoreLoggers, u" (%1 more attached)", u"（另有 %1 台已连接）"},
    {OwnText::kLoggersMenu, u"Attached loggers", u"已连接的记录仪"},
    {OwnText::kLoggerAtPlace, u"Logger at %1", u"位于 %1 的记录仪"},
    {OwnText::kWatchRestarted, u" Logger restarted.", u" 记录仪已重新启动。"},
    {OwnText::kWatchNotRestarted, u" The logger did not take the restart.",
     u" 记录仪未能重新启动。"},
    {OwnText::kWatchNotRestartable, u" This logger cannot be restarted over its line.",
     u" 该记录仪无法通过此连接重新启动。"},
    {OwnText::kTempAlarmOff,
     u"The temperature alarm (%1 to %2) will be turned off: its lower and upper limits are equal.",
     u"温度报警（%1 至 %2）将被关闭：上下限相等。"},
    {OwnText::kHumiAlarmOff,
     u"The humidity alarm (%1 to %2) will be turned off: its lower and upper limits are equal.",
     u"湿度报警（%1 至 %2）将被关闭：上下限相等。"},
    {OwnText::kStartWithAlarmOff, u"Start all the same?", u"仍然启动吗？"},
    {OwnText::kCalibrateWithStart,
     u"This logger's clock is set to the computer's time when it is started (Start Setting).",
     u"此记录仪在启动时（启动设置）按电脑时间设置时钟。"},
    {OwnText::kCalibrateNoClockRecord, u"This logger's model takes no clock setting over USB.",
     u"此型号的记录仪不能通过 USB 设置时钟。"},
    {OwnText::kFileNotFound, u"No such file or directory", u"文件或文件夹不存在"},
    {OwnText::kFileIsFolder, u"is a folder", u"是文件夹"},
    {OwnText::kFilePermissionDenied, u"Permission denied", u"权限不足"},
    {OwnText::kFileReadOnlySystem, u"Read-only file system", u"只读文件系统"},
    {OwnText::kFileNoSpace, u"No space left on device", u"磁盘空间不足"},
    {OwnText::kFileNotARecording, u"not a recording (bad header)", u"不是记录文件（文件头无效）"},
    {OwnText::kFileDoesNotFit, u"a value of the recording does not fit a recording file",
     u"记录中有数值超出记录文件格式的范围"},
    {OwnText::kFileSystemError, u"input/output error", u"输入/输出错误"},
    {OwnText::kDownloadArchived, u" Archived: %1 new readings.", u" 已归档：新增 %1 条数据。"},
    {OwnText::kDownloadNotYetArchived, u" The download is kept, not yet archived: %1",
     u" 已保留副本，尚未归档：%1"},
    {OwnText::kKeptArchived, u" (archived)", u"（已归档）"},
    {OwnText::kKeptNotYetArchived, u" (kept, not yet archived: %1)",
     u"（已保留副本，尚未归档：%1）"},
    {OwnText::kHistoryMenu, u"History...", u"历史记录..."},
    {OwnText::kHistoryTitle, u"History", u"历史记录"},
    {OwnText::kHistoryPeriod, u"Period from", u"时段：从"},
    {OwnText::kHistoryTo, u"to", u"至"},
    {OwnText::kHistoryWhole, u"Whole history", u"全部历史"},
    {OwnText::kHistoryIdentity, u"Identity", u"编号"},
    {OwnText::kHistoryKind, u"Measures", u"测量"},
    {OwnText::kHistoryDescription, u"Description", u"描述"},
    {OwnText::kHistoryFirst, u"First reading", u"首条数据"},
    {OwnText::kHistoryLast, u"Last reading", u"末条数据"},
    {OwnText::kHistoryReadings, u"Readings", u"数据条数"},
    {OwnText::kHistoryDownloads, u"Downloads", u"下载次数"},
    {OwnText::kHistoryExcursions, u"Excursions in period", u"时段内超限次数"},
    {OwnText::kHistoryTemperature, u"temperature", u"温度"},
    {OwnText::kHistoryTempHumi, u"temperature, humidity", u"温度、湿度"},
    {OwnText::kHistoryStretches,
     u"Stretches of %1 in the period, each without gaps and at one interval:",
     u"%1 在该时段内的连续数据段（无间断，间隔一致）："},
    {OwnText::kHistoryChooseLogger, u"Choose a logger to see its stretches.",
     u"请选择一台记录仪以查看其连续数据段。"},
    {OwnText::kHistoryNoStretches, u"%1 has no readings in the period.",
     u"%1 在该时段内没有数据。"},
    {OwnText::kHistoryStretchFrom, u"From", u"开始"},
    {OwnText::kHistoryStretchTo, u"To", u"结束"},
    {OwnText::kHistoryInterval, u"Interval", u"记录间隔"},
    {OwnText::kHistoryShow, u"Show", u"显示"},
    {OwnText::kHistoryClose, u"Close", u"关闭"},
    {OwnText::kHistoryReading, u"Reading the archive...", u"正在读取归档..."},
    {OwnText::kHistoryReadFailed, u"The archive %1 could not be read: %2", u"无法读取归档 %1：%2"},
    {OwnText::kHistoryLoggers, u"%1 loggers in the archive %2", u"归档 %2 中有 %1 台记录仪"},
    {OwnText::kHistoryShown, u" From the archive: %1, %2 to %3", u" 来自归档：%1，%2 至 %3"},
    {OwnText::kHistoryCut, u" (only its first %1 readings fit)", u"（仅能显示前 %1 条数据）"},
    {OwnText::kArchiveMenu, u"Archive...", u"归档设置..."},
    {OwnText::kArchiveTitle, u"Archive", u"归档"},
    {OwnText::kArchiveUrlCaption,
     u"Where every download is archived: a PostgreSQL URL (postgresql://user@host/database, the "
     u"password in ~/.pgpass) or the full path of an SQLite file. Empty: the default file.",
     u"每次下载的数据归档位置：PostgreSQL 地址（postgresql://用户@主机/数据库，密码放在 "
     u"~/.pgpass 中）或 SQLite 文件的完整路径。留空：使用默认文件。"},
    {OwnText::kArchiveOverridden, u"MOLVANE_ARCHIVE is set and is used instead: %1",
     u"已设置 MOLVANE_ARCHIVE，实际使用：%1"},
    {OwnText::kArchiveUrlNotAUrl,
     u"This is not an archive URL: give postgresql://... or the full path of an SQLite file.",
     u"这不是有效的归档地址：请填写 postgresql://... 或 SQLite 文件的完整路径。"},
    {OwnText::kArchiveUrlPassword,
     u"A password does not belong in the URL, where it would be stored in the settings: keep it "
     u"in ~/.pgpass or PGPASSWORD.",
     u"地址中不能包含密码（否则会被保存在设置中）：请将密码放在 ~/.pgpass 或 PGPASSWORD 中。"},
    {OwnText::kArchiveUrlNoFile, u"sqlite: needs the file's path after it.",
     u"sqlite: 后面需要填写文件路径。"},
    {OwnText::kArchiveUrlRelative, u"Give the SQLite file's full path, starting with /.",
     u"请填写 SQLite 文件的完整路径（以 / 开头）。"},
    {OwnText::kOk, u"OK", u"确定"},
    {OwnText::kCancel, u"Cancel", u"取消"},
};

}  // namespace

// Returns the text for `text` in `language`, or an empty QString when the id has no row in the
// table; no error is raised. Only kLanguageChinese selects the Chinese column, and any other id,
// including one for a language the table lacks, selects English. Traced example: with kOk and
// kLanguageChinese, the scan reaches the kOk row and returns 确定; with any other language it
// returns OK.
QString LoadOwnText(OwnText text, quint16 language) {
    // A linear scan that compares ids row by row and returns as soon as one matches.
    // QString::fromUtf16 reads the chosen literal up to its terminating zero, so the length never
    // has to be stored alongside the text.
    for (const OwnEntry& e : kOwnTexts)
        if (e.id == text)
            return QString::fromUtf16(language == kLanguageChinese ? e.chinese : e.english);
    // Reached only when no row carries the id. Callers can tell this case apart with isEmpty(),
    // since every row in the table holds non-empty text in both languages.
    return QString();
}

// Reads g_language on each call rather than once. A text fetched after InitLanguage therefore
// follows the start-up choice, while one fetched before it follows whatever g_language held at
// that moment.
QString LoadOwnText(OwnText text) {
    return LoadOwnText(text, g_language);
}
