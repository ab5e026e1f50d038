/*
 * Turns mvlog's command line into an MvlogOptions and records in o.error the first reason it does
 * not hold together. ParseMvlogOptions reads the arguments in one pass. The first bare word
 * becomes the command, later bare words become files, and each option is stored with its value;
 * option names are also collected in groups (start, print, watch, archive) so that the command can
 * be checked against them afterwards. The archive command goes to ValidateArchive, and audit and
 * key register go to ValidateAudit. Every other command passes the --verify, --station and
 * archive-option tests and then one else-if chain, where the first matching problem is the one
 * reported. The small parsers accept interval, date-time and limit texts only in their exact form.
 */
#include "mvlog_options.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include "config/config_logic.h"
#include "export/recording_export.h"
#include "mvlog_archive.h"
#include "recording/analysis.h"
#include "texts/language.h"

// The command-line help as one string. Its wording about which options go with which command, and
// about exit status, describes the same rules that the checks and messages in ParseMvlogOptions
// enforce, so a rule changed in one place needs its text changed in the other.
const char* const kMvlogUsage =
    "Usage: mvlog COMMAND [OPTIONS] [FILE]\n"
    "\n"
    "Commands:\n"
    "  info FILE.mvrd     the summary of a recording: caption, tab, value, one item a line\n"
    "  list FILE.mvrd     every reading: number, time, temperature[, humidity], tab-separated\n"
    "  export FILE.mvrd OUT.xls|OUT.csv\n"
    "                     the recording as a workbook (the Summary and Data tables as Save\n"
    "                     writes them, texts in the --lang and --unit) or as CSV for other\n"
    "                     programs (ISO times, plain numbers), by the extension of OUT\n"
    "  sample -o FILE.mvrd [--kind 1-4] [--count N] [--interval MIN]\n"
    "                     write a generated recording, for trying the program out\n"
    "  print FILE.mvrd -o OUT.pdf [--text | --curves N] [--from \"YYYY-MM-DD HH:MM\"]\n"
    "        [--to \"YYYY-MM-DD HH:MM\"]\n"
    "                     the pages the window's Print prints, as a PDF on A4: curve pages\n"
    "                     (one unless --curves 1-99) or with --text the summary and the\n"
    "                     readings; the range as the preview's pickers take it (default:\n"
    "                     the whole recording)\n"
    "  stats FILE.mvrd [--activation-energy KJ] [--zones FILE|PRESET]\n"
    "                     what a cold chain is judged on, tab-separated: readings, mean,\n"
    "                     std dev, mean kinetic temperature (activation energy 40-150\n"
    "                     kJ/mol, default 83.144), excursions beyond the alarm limits in\n"
    "                     force and the share in range; humidity too for kind 4; with\n"
    "                     --zones a line per alarm zone: \"zone NAME<TAB>triggered|not\n"
    "                     triggered, T min beyond, E events, longest L min, first TIME,\n"
    "                     triggered at TIME\"\n"
    "  report FILE.mvrd -o OUT.pdf [--zones FILE|PRESET] [--from \"YYYY-MM-DD HH:MM\"]\n"
    "        [--to \"YYYY-MM-DD HH:MM\"] [--readings]\n"
    "                     the trip report as a PDF on A4: the logger, the recording, the\n"
    "                     verdict (PASS, ALARM, or NO LIMITS without a zone), statistics,\n"
    "                     the zones and a chart on page 1 (default zones: limits); with\n"
    "                     --readings the pages print --text prints after it\n"
    "                     Zones: a file, one zone a line, \"QUANTITY SIDE THRESHOLD MODE\n"
    "                     DELAY_MINUTES [NAME]\" (temperature|humidity above|below, degrees\n"
    "                     C or %RH, single|cumulative, '#' starts a comment), or a preset\n"
    "                     as examples: limits (the recording's own alarm limits), 2-8 (a\n"
    "                     medicine fridge: above 8 C 60 min in all, below 2 C 60 min at a\n"
    "                     stretch); a file named like a preset is given as ./NAME\n"
    "  key new [--force] | key show\n"
    "                     make this station's signing key (Ed25519, in minisign's formats:\n"
    "                     $XDG_CONFIG_HOME/molvane-velquist/station.key, mode 0600, and\n"
    "                     station.pub; an existing key is replaced only with --force, the\n"
    "                     replaced public key kept as keys/KEYID.pub), or show it:\n"
    "                     \"public key<TAB>BASE64\" and \"key id<TAB>HEX\"\n"
    "  verify FILE [--key FILE.pub]\n"
    "                     check FILE against FILE.minisig (default: every key the station\n"
    "                     has had, station.pub and keys/): 0 and the trusted comment, 1\n"
    "                     \"signature does not match\" or a key the station does not know,\n"
    "                     2 without a signature or key; for a .mvrd also the readings' and\n"
    "                     the recording's SHA-256 (the recording's is on its reports and\n"
    "                     printed pages)\n"
    "  key register FILE.pub [--station NAME] [--db URL]\n"
    "                     register a station's public key in the archive (default: this\n"
    "                     station's name), so that audit --verify checks its chain\n"
    "  audit [--since \"YYYY-MM-DD HH:MM\"] [--logger IDENTITY] [--db URL]\n"
    "                     the audit trail, oldest first, one tab-separated line an entry:\n"
    "                     number, time, station, user, action, identity or -, details, the\n"
    "                     file's SHA-256 or -; without --db this station's own trail, with\n"
    "                     it the trails pushed there\n"
    "  audit --verify [--db URL]\n"
    "                     check every station's chain and signatures: one line a station\n"
    "                     (station, entries, ok or the first entry that does not fit,\n"
    "                     signatures checked, KEYID:N for each key); 1 when one does not fit\n"
    "  loggers            every attached logger, one tab-separated line each: place,\n"
    "                     line (usb or serial), identity, kind (1-4), run state (- where\n"
    "                     the kind reports none), readings held; a logger that does not\n"
    "                     answer or is held by another program: its place, its line, -\n"
    "  download [--usb | --port N | --at PLACE] [-o FILE.mvrd] [--no-keep]\n"
    "                     read the recording of the connected logger and save it (default\n"
    "                     name: the logger's identity; .mvrd is added unless the name's\n"
    "                     extension is mvrd); status texts on standard error; a copy, also\n"
    "                     of a download cut short, is kept in\n"
    "                     $XDG_DATA_HOME/molvane-velquist/downloads unless --no-keep\n"
    "  status [--usb | --port N | --at PLACE]\n"
    "                     the connected logger's identity, kind, clock, run state and\n"
    "                     battery level, tab-separated, one item a line\n"
    "  start [--usb | --port N | --at PLACE] --interval HH:MM [--start \"YYYY-MM-DD HH:MM[:SS]\"]\n"
    "        [--temp LOW:HIGH] [--humi LOW:HIGH] [--description TEXT]\n"
    "                     configure the connected logger as the Config dialog's Start does\n"
    "                     (start: now when not given or past; a pair not given: the\n"
    "                     logger's limits; 0:0 turns that alarm off; temperatures in the\n"
    "                     --unit; description: the logger's own when not given) and print\n"
    "                     its run state as status does\n"
    "  stop [--usb | --port N | --at PLACE]\n"
    "                     stop the connected logger and print its run state\n"
    "  clock [--usb | --port N | --at PLACE]\n"
    "                     set the connected logger's clock to the computer's (Calibration\n"
    "                     Time)\n"
    "  watch [--usb | --port N] [--dir DIR] [--once] [--restart]\n"
    "                     wait for loggers and download each one that arrives, once while\n"
    "                     it stays attached, all of them at once, into DIR (default: the\n"
    "                     current folder) as\n"
    "                     IDENTITY_YYYYMMDD-HHMM.mvrd (_2, _3 ... rather than overwrite;\n"
    "                     _partial when it went mid-download); one tab-separated line per\n"
    "                     logger on standard output: time, identity, readings, file (or\n"
    "                     -), status text. Runs until interrupted (exit 0); --once takes\n"
    "                     the loggers attached when it starts (or the first to arrive)\n"
    "                     and ends when they are done (exit 1 unless every one completed);\n"
    "                     --restart starts each logger again after a complete download,\n"
    "                     now, with the interval, limits and description it had\n"
    "  archive init [--db URL]\n"
    "                     create or upgrade the archive's schema (and, on PostgreSQL, the\n"
    "                     partitions ahead); run by the database's owner\n"
    "  archive import [--db URL] FILE.mvrd|DIR...\n"
    "                     put recordings into the archive, one line per file: file,\n"
    "                     identity, readings in the file, readings new to the archive\n"
    "  archive sync [--db URL]\n"
    "                     import every kept download not yet archived\n"
    "  archive loggers [--db URL]\n"
    "                     identity, kind, description, first and last reading, readings,\n"
    "                     downloads\n"
    "  archive readings IDENTITY [--from \"YYYY-MM-DD HH:MM\"] [--to ...] [--db URL]\n"
    "                     the logger's history: time, temperature[, humidity]; a line\n"
    "                     \"# gap<TAB>FROM<TAB>TO\" where readings are missing\n"
    "  archive excursions [--since \"YYYY-MM-DD HH:MM\"] [--until ...] [--logger IDENTITY]\n"
    "        [--db URL]   every run of readings beyond a limit in force: identity,\n"
    "                     quantity, side, limit, first, last, readings, minutes, extreme\n"
    "  archive stats IDENTITY --from ... --to ... [--activation-energy KJ]\n"
    "                     what stats says, over a period of the logger's history\n"
    "                     The archive: --db URL (postgresql://... or sqlite:PATH or a\n"
    "                     path), else MOLVANE_ARCHIVE, else the window's setting, else\n"
    "                     $XDG_DATA_HOME/molvane-velquist/archive.sqlite. Archive output\n"
    "                     is in degrees C unless --unit F, humidity in %RH.\n"
    "\n"
    "Options:\n"
    "  --unit C|F         temperature unit (default: C for Chinese, F otherwise; a CSV\n"
    "                     export is always C unless F is asked for)\n"
    "  --lang en|zh       language of the texts (default: from the locale)\n"
    "  --sign             export, print, report, download: FILE.minisig beside the file\n"
    "                     written (and the kept copy), by the station key; without a usable\n"
    "                     key nothing is written\n"
    "  --usb              only a logger on USB\n"
    "  --port N           only the serial logger on port COMN (1-256)\n"
    "  --at PLACE         only the logger plugged in at PLACE, as mvlog loggers lists it\n"
    "                     (usb:1-2.4, serial:1-2.4:1.0; simulated usb:I, serial:COMN)\n"
    "                     (without any: the one logger attached; with several, exit 2)\n"
    "  -v, --verbose      trace what goes to and from the logger and the files on standard\n"
    "                     error (QT_LOGGING_RULES=\"molvane.*.debug=true\" does the same)\n"
    "  -h, --help         show this help\n"
    "  --version          show the version\n"
    "\n"
    "Simulated loggers: with MOLVANE_SIM_DIR set, only the loggers in that folder are used.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be opened, read or written, the\n"
    "logger cannot be found or read, does not take a command or an alarm limit is wrong\n"
    "(\"Alarm set wrong!\": nothing is written) or a print range starts after its end\n"
    "(\"Time set wrong!\": nothing is written) or a symbolic link is not followed where\n"
    "a file would be written, 2 on a wrong command line, an output that is a file the\n"
    "command reads (nothing is written) or a logger kind that cannot take the command\n"
    "over its line.\n";

namespace {

// Accepts text only when it converts as a whole to an int within low..high, both ends included. On
// refusal value is left as it was, so the caller's previous value stands. Example: with low 1 and
// high 256, "0" and "300" are both refused and port keeps what it held.
bool ParseInt(const QString& text, int low, int high, int& value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) return false;
    value = v;
    return true;
}

// The dialog's interval picker: 00:01 to 23:59.
bool ParseInterval(const QString& text, int& minutes) {
    // A function-local static, so the pattern is built once and shared by every call. It takes one
    // or two hour digits and exactly two minute digits, so "1:30" and "01:30" both give 90
    // minutes, while "1:3" and a bare "90" are refused.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    const int h = m.captured(1).toInt(), min = m.captured(2).toInt();
    // Minutes above 59 are refused here. Whether the total fits the dialog's range is left to
    // ConfigIntervalAllowed, so "24:00" reaches it as 1440 minutes and stands or falls by its
    // answer.
    if (min > 59 || !ConfigIntervalAllowed(h * 60 + min)) return false;
    minutes = h * 60 + min;
    return true;
}

// Reads year-month-day hour:minute with optional seconds. When the seconds group is absent,
// captured(6) is an empty string and toInt gives 0, so "... 08:15" becomes 08:15:00.
bool ParseStart(const QString& text, LocalFields& f) {
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    f = {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
         m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()};
    // The pattern only checks digit counts. Years before 1970 are refused first, then QDate
    // rejects days that do not exist (month 2, day 30) and QTime rejects impossible times such as
    // hour 25 or second 61.
    return f.year >= 1970 && QDate(f.year, f.month, f.day).isValid() &&
           QTime(f.hour, f.minute, f.second).isValid();
}

// The print preview's pickers: "yyyy-MM-dd HH:mm", to the minute.
bool ParseMinute(const QString& text, LocalFields& f) {
    // Same form as ParseStart without seconds, which are fixed at 0. The print range, --since and
    // --until are all given to the minute.
    static const QRegularExpression form(
        QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return false;
    f = {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
         m.captured(4).toInt(), m.captured(5).toInt(), 0};
    return f.year >= 1970 && QDate(f.year, f.month, f.day).isValid() &&
           QTime(f.hour, f.minute).isValid();
}

// Unlike the dialog's edits, which read what they can of any text, only a plain number is
// taken: a slip on the command line would otherwise be written as 0.
bool IsLimit(const QString& text) {
    // An optional sign, then digits with an optional point and fraction, or a point followed by
    // digits. "5", "-5", "+2.", ".5" and "3.25" pass; "", "-", "1e3" and "5 C" fail.
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
    return number.match(text).hasMatch();
}

// Splits at every colon, so exactly one colon is needed. "-5:30" gives the pair "-5" and "30",
// while "1:2:3", "5" and ":" are refused. The two values stay text and are only checked for form
// here.
std::optional<MvlogLimits> ParseLimits(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2 || !IsLimit(parts[0]) || !IsLimit(parts[1])) return std::nullopt;
    return MvlogLimits{parts[0], parts[1]};
}

bool IsLoggerCommand(const QString& command) {
    // The commands that talk to a logger, watch and loggers included. Later checks single those
    // two out where --at, --usb and --port differ.
    for (const char* c : {"download", "status", "start", "stop", "clock", "watch", "loggers"})
        if (command == QLatin1String(c)) return true;
    return false;
}

// What each archive subcommand takes; the options of other commands do not go with it.
template <typename Fail>
void ValidateArchive(MvlogOptions& o, const QStringList& archiveOptions,
                     const QStringList& printOptions, const QStringList& watchOptions,
                     const QStringList& startOptions, Fail fail) {
    // files[0] holds the subcommand word. value(0) gives an empty string when there is none, which
    // selects the message listing the subcommands.
    const QString sub = o.files.value(0);
    if (!IsArchiveSubcommand(sub)) {
        fail(sub.isEmpty() ? QStringLiteral("archive takes init, import, sync, loggers, "
                                            "readings, excursions or stats")
                           : QStringLiteral("unknown archive command %1").arg(sub));
        return;
    }
    // Each check returns at its first failure, so one message is produced. Watch and start options
    // are refused first, and the first one given is named.
    const QStringList other = watchOptions + startOptions;
    if (!other.isEmpty())
        return fail(QStringLiteral("%1 does not go with archive").arg(other.front()));
    // Flags of logger, report, signing, key and verify commands are refused together, with a
    // message that names the subcommand rather than the flag.
    if (o.usb || o.port || !o.at.isEmpty() || !o.output.isEmpty() || o.noKeep || o.intervalGiven ||
        o.zones || o.readings || o.sign || o.force || o.key)
        return fail(QStringLiteral("archive %1 takes only its own options").arg(sub));
    // Only readings and stats take a period, and only through --from and --to. Any print option on
    // another subcommand, and --text or --curves on any, is refused by name.
    const bool period = sub == QLatin1String("readings") || sub == QLatin1String("stats");
    const bool excursions = sub == QLatin1String("excursions");
    for (const QString& option : printOptions) {
        if (!period || (option != QLatin1String("--from") && option != QLatin1String("--to")))
            return fail(QStringLiteral("%1 does not go with archive %2").arg(option, sub));
    }
    // Apart from --db, the archive options are --since, --until and --logger, and only excursions
    // takes them. Example: "archive loggers --since ..." fails with "--since goes with archive
    // excursions".
    for (const QString& option : archiveOptions) {
        if (option != QLatin1String("--db") && !excursions)
            return fail(QStringLiteral("%1 goes with archive excursions").arg(option));
    }
    if (o.activationEnergy && sub != QLatin1String("stats"))
        return fail(QStringLiteral("--activation-energy goes with archive stats"));
    // Counts the arguments after the subcommand word. "archive readings ABC --from ..." gives
    // files readings and ABC, so args is 1. import needs at least one, readings and stats exactly
    // one identity, and the rest none; stats also needs both --from and --to.
    const qsizetype args = o.files.size() - 1;
    if (sub == QLatin1String("import")) {
        if (args < 1) fail(QStringLiteral("archive import takes FILE.mvrd or DIR"));
    } else if (period) {
        if (args != 1)
            fail(QStringLiteral("archive %1 takes one logger identity").arg(sub));
        else if (sub == QLatin1String("stats") && (!o.from || !o.to))
            fail(QStringLiteral("archive stats takes --from and --to"));
    } else if (args != 0) {
        fail(QStringLiteral("archive %1 takes no argument").arg(sub));
    }
}

// audit [--since ...] [--logger ...] | audit --verify, and key register FILE.pub, each with
// --db; key register also --station.
template <typename Fail>
void ValidateAudit(MvlogOptions& o, const QStringList& archiveOptions, const QStringList& others,
                   bool keyRegister, Fail fail) {
    // Messages say "key register" in that case, because o.command is then just "key".
    const QString command = keyRegister ? QStringLiteral("key register") : o.command;
    // others holds every print, watch and start option given, and none of them go with audit or
    // key register.
    if (!others.isEmpty())
        return fail(QStringLiteral("%1 does not go with %2").arg(others.front(), command));
    if (o.usb || o.port || !o.at.isEmpty() || !o.output.isEmpty() || o.noKeep || o.intervalGiven ||
        o.zones || o.readings || o.sign || o.force || o.key || o.activationEnergy)
        return fail(QStringLiteral("%1 takes only its own options").arg(command));
    // key register accepts --db but not --since, --until or --logger. Its files are the word
    // register plus one public key file, hence the size of 2.
    if (keyRegister) {
        if (o.verifyTrail) return fail(QStringLiteral("--verify goes with audit"));
        for (const QString& option : archiveOptions)
            if (option != QLatin1String("--db"))
                return fail(QStringLiteral("%1 does not go with key register").arg(option));
        if (o.files.size() != 2) fail(QStringLiteral("key register takes one FILE.pub"));
        return;
    }
    // From here the command is audit. --station belongs to key register and --until to archive
    // excursions, while --since, --logger and --db stay allowed.
    if (!o.station.isEmpty()) return fail(QStringLiteral("--station goes with key register"));
    if (o.until) return fail(QStringLiteral("--until goes with archive excursions"));
    // A chain is checked whole: a part of it proves nothing about the rest.
    if (o.verifyTrail && (o.since || !o.logger.isEmpty()))
        return fail(QStringLiteral("audit --verify checks whole chains: no --since or --logger"));
    // audit has no subcommand word, so any bare word after it is refused.
    if (!o.files.isEmpty()) fail(QStringLiteral("audit takes no argument"));
}

// The report takes the print range, not the page kinds.
bool ReportTakes(const QString& command, const QStringList& printOptions) {
    // True only for report whose print options are all --from or --to. With no print options the
    // loop refuses nothing, so plain report passes too. report with --text or --curves gets false
    // and fails later as a print option.
    if (command != QLatin1String("report")) return false;
    for (const QString& option : printOptions)
        if (option != QLatin1String("--from") && option != QLatin1String("--to")) return false;
    return true;
}

}  // namespace

// Options and bare words may come in any order. "mvlog --lang zh info a.mvrd" and "mvlog info
// a.mvrd --lang zh" give the same result.
MvlogOptions ParseMvlogOptions(const QStringList& args) {
    MvlogOptions o;
    // Keeps the first message only and ignores later calls. With "--kind 9 --port 0" the error is
    // about --kind. Parsing carries on after a failure, but any further messages are dropped.
    auto fail = [&o](const QString& message) {
        if (o.error.isEmpty()) o.error = message;
    };
    QString interval;
    // Each list keeps the option names in the order given, so a message can name the first
    // misplaced one; the values themselves go into o.
    QStringList startOptions;  // given, for the commands that take none of them
    QStringList printOptions;
    QStringList watchOptions;
    QStringList archiveOptions;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // The value is the next argument whatever it looks like: "--temp -5:30" has a value
        // that starts with a minus.
        auto value = [&](QString& out) {
            // Takes the next argument as the value by advancing the loop index, so it is never
            // read as an option itself. At the end of the list it records the needs-a-value
            // message and returns false without touching out.
            if (i + 1 >= args.size()) {
                fail(QStringLiteral("option %1 needs a value").arg(a));
                return false;
            }
            out = args[++i];
            return true;
        };
        QString v;
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--no-keep")) {
            o.noKeep = true;
        } else if (a == QLatin1String("--dir")) {
            watchOptions.append(a);
            // value is called first, so a missing value gets the needs-a-value message. Only a
            // value that is present but empty gets the --dir message.
            if (value(o.dir) && o.dir.isEmpty()) fail(QStringLiteral("--dir takes a folder"));
        } else if (a == QLatin1String("--once") || a == QLatin1String("--restart")) {
            watchOptions.append(a);
            (a == QLatin1String("--once") ? o.once : o.restart) = true;
        } else if (a == QLatin1String("-v") || a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a == QLatin1String("--lang")) {
            // On a missing value the loop moves on, since the message is already recorded.
            if (!value(v)) continue;
            o.language = LanguageFromOption(v);
            if (!o.language) fail(QStringLiteral("--lang takes en or zh"));
        } else if (a == QLatin1String("--unit")) {
            if (!value(v)) continue;
            // Either letter case is accepted for the unit.
            if (v == QLatin1String("C") || v == QLatin1String("c"))
                o.fahrenheit = false;
            else if (v == QLatin1String("F") || v == QLatin1String("f"))
                o.fahrenheit = true;
            else
                fail(QStringLiteral("--unit takes C or F"));
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            value(o.output);
        } else if (a == QLatin1String("--kind")) {
            if (value(v) && !ParseInt(v, 1, 4, o.kind)) fail(QStringLiteral("--kind takes 1 to 4"));
        } else if (a == QLatin1String("--count")) {
            // --count may be 0, unlike --kind and --port, whose lowest value is 1.
            if (value(v) && !ParseInt(v, 0, 60000, o.count))
                fail(QStringLiteral("--count takes 0 to 60000"));
        } else if (a == QLatin1String("--usb")) {
            o.usb = true;
        } else if (a == QLatin1String("--at")) {
            if (value(o.at) && o.at.isEmpty()) fail(QStringLiteral("--at takes a place"));
        } else if (a == QLatin1String("--port")) {
            if (value(v) && !ParseInt(v, 1, 256, o.port))
                fail(QStringLiteral("--port takes 1 to 256"));
        } else if (a == QLatin1String("--interval")) {
            // Minutes for sample, the dialog's HH:MM for start: read once the command is known.
            o.intervalGiven = value(interval);
        } else if (a == QLatin1String("--start")) {
            startOptions.append(a);
            LocalFields f;
            // The fields are stored even after a refusal. The recorded error ends the parse right
            // after the loop, before any command check.
            if (value(v) && !ParseStart(v, f))
                fail(QStringLiteral("--start takes a date and time: \"YYYY-MM-DD HH:MM[:SS]\""));
            o.start = f;
        } else if (a == QLatin1String("--temp") || a == QLatin1String("--humi")) {
            startOptions.append(a);
            if (!value(v)) continue;
            // A reference to whichever of temp and humi the option names, so one branch handles
            // both. When an option is given twice, the later pair replaces the earlier.
            std::optional<MvlogLimits>& limits = a == QLatin1String("--temp") ? o.temp : o.humi;
            limits = ParseLimits(v);
            if (!limits) fail(QStringLiteral("%1 takes LOW:HIGH, two numbers").arg(a));
        } else if (a == QLatin1String("--description")) {
            startOptions.append(a);
            if (!value(v)) continue;
            // The length is QString's size, in UTF-16 units, compared with
            // kConfigDescriptionChars. A text that is too long is still stored; the recorded error
            // is what stops it.
            if (v.size() > kConfigDescriptionChars)
                fail(QStringLiteral("--description takes at most %1 characters")
                         .arg(kConfigDescriptionChars));
            o.description = v;
        } else if (a == QLatin1String("--text")) {
            printOptions.append(a);
            o.textPages = true;
        } else if (a == QLatin1String("--curves")) {
            printOptions.append(a);
            int n = 0;
            // n stays 0 when the value is missing or refused, and it is stored either way.
            if (value(v) && !ParseInt(v, 1, 99, n)) fail(QStringLiteral("--curves takes 1 to 99"));
            o.curvePages = n;
        } else if (a == QLatin1String("--from") || a == QLatin1String("--to")) {
            printOptions.append(a);
            LocalFields f;
            if (value(v) && !ParseMinute(v, f))
                fail(QStringLiteral("%1 takes a date and time: \"YYYY-MM-DD HH:MM\"").arg(a));
            (a == QLatin1String("--from") ? o.from : o.to) = f;
        } else if (a == QLatin1String("--db")) {
            // Collected with the archive options so that any command other than archive, audit and
            // key register refuses it after the loop.
            archiveOptions.append(a);
            if (!value(v)) continue;
            if (v.isEmpty()) fail(QStringLiteral("--db takes a URL or a file"));
            o.db = v;
        } else if (a == QLatin1String("--since") || a == QLatin1String("--until")) {
            archiveOptions.append(a);
            LocalFields f;
            if (value(v) && !ParseMinute(v, f))
                fail(QStringLiteral("%1 takes a date and time: \"YYYY-MM-DD HH:MM\"").arg(a));
            (a == QLatin1String("--since") ? o.since : o.until) = f;
        } else if (a == QLatin1String("--logger")) {
            archiveOptions.append(a);
            if (value(o.logger) && o.logger.isEmpty())
                fail(QStringLiteral("--logger takes an identity"));
        } else if (a == QLatin1String("--zones")) {
            // --zones belongs to no group; it is checked against the command in the else-if chain
            // below.
            if (value(v) && v.isEmpty()) fail(QStringLiteral("--zones takes a file or a preset"));
            o.zones = v;
        } else if (a == QLatin1String("--readings")) {
            o.readings = true;
        } else if (a == QLatin1String("--sign")) {
            o.sign = true;
        } else if (a == QLatin1String("--verify")) {
            o.verifyTrail = true;
        } else if (a == QLatin1String("--station")) {
            if (value(o.station) && o.station.trimmed().isEmpty())
                fail(QStringLiteral("--station takes a station's name"));
        } else if (a == QLatin1String("--force")) {
            o.force = true;
        } else if (a == QLatin1String("--key")) {
            if (value(v) && v.isEmpty()) fail(QStringLiteral("--key takes a public key file"));
            o.key = v;
        } else if (a == QLatin1String("--activation-energy")) {
            if (!value(v)) continue;
            bool ok = false;
            const double kj = v.toDouble(&ok);
            // Written as a negated range test so that a NaN, for which every comparison is false,
            // is refused as well.
            if (!ok || !(kj >= kMinActivationEnergyKj && kj <= kMaxActivationEnergyKj))
                fail(QStringLiteral("--activation-energy takes 40 to 150 (kJ/mol)"));
            o.activationEnergy = kj;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            fail(QStringLiteral("unknown option %1").arg(a));
        } else if (o.command.isEmpty()) {
            o.command = a;
        } else {
            o.files.append(a);
        }
    }
    // Help, version or a refused option value end the parse here. So "mvlog --help" needs no
    // command, and no later check can replace the first message.
    if (o.help || o.version || !o.error.isEmpty()) return o;
    // --interval is read only now that the command is known: start wants the dialog's HH:MM, and
    // every other command wants a plain number of minutes. Example: "--interval 90" gives 90
    // minutes for sample but is refused for start, which wants "01:30".
    const bool start = o.command == QLatin1String("start");
    if (start) {
        if (!o.intervalGiven)
            fail(QStringLiteral("start takes --interval HH:MM"));
        else if (!ParseInterval(interval, o.intervalMinutes))
            fail(QStringLiteral("--interval of start takes HH:MM, 00:01 to 23:59"));
    } else if (o.intervalGiven && !ParseInt(interval, 1, 99999, o.intervalMinutes)) {
        fail(QStringLiteral("--interval takes 1 to 99999 minutes"));
    }
    if (!o.error.isEmpty()) return o;
    // archive gets only its own checks and returns without the general chain below.
    if (o.command == QLatin1String("archive")) {
        ValidateArchive(o, archiveOptions, printOptions, watchOptions, startOptions, fail);
        return o;
    }
    // key register is told apart from key new and key show by its first file word, so it gets the
    // audit-style checks (--db, --station) instead of the key checks further down.
    const bool keyRegister =
        o.command == QLatin1String("key") && o.files.value(0) == QLatin1String("register");
    if (o.command == QLatin1String("audit") || keyRegister) {
        ValidateAudit(o, archiveOptions, printOptions + watchOptions + startOptions, keyRegister,
                      fail);
        return o;
    }
    // The comma operator records the message and then returns o. --verify belongs only to audit
    // and --station only to key register, and both went to ValidateAudit above.
    if (o.verifyTrail) return fail(QStringLiteral("--verify goes with audit")), o;
    if (!o.station.isEmpty()) return fail(QStringLiteral("--station goes with key register")), o;
    // A leftover --db, --since, --until or --logger belongs to a command that takes none of them.
    // With no command at all, this check is skipped so that "no command given" is reported.
    if (!archiveOptions.isEmpty() && !o.command.isEmpty()) {
        fail(QStringLiteral("%1 goes with archive").arg(archiveOptions.front()));
        return o;
    }
    // takesAt covers download, status, start, stop and clock, the logger commands other than watch
    // and loggers. --usb and --port are still allowed for watch but not for loggers.
    const bool loggerCommand = IsLoggerCommand(o.command);
    const bool listing = o.command == QLatin1String("loggers");
    const bool takesAt = loggerCommand && o.command != QLatin1String("watch") && !listing;
    // The chain is else-if throughout, so at most one check fires. Most tests also require a
    // command, so a line with options but no command goes on to "no command given".
    if ((o.usb || o.port) && (!loggerCommand || listing) && !o.command.isEmpty()) {
        fail(QStringLiteral("--usb and --port go with the commands that talk to a logger"));
    } else if (!o.at.isEmpty() && !takesAt && !o.command.isEmpty()) {
        fail(QStringLiteral("--at goes with download, status, start, stop and clock"));
    } else if (!o.at.isEmpty() && (o.usb || o.port)) {
        fail(QStringLiteral("--at excludes --usb and --port"));
    } else if (!startOptions.isEmpty() && !start && !o.command.isEmpty()) {
        fail(QStringLiteral("%1 goes with start").arg(startOptions.front()));
    } else if (!printOptions.isEmpty() && o.command != QLatin1String("print") &&
               !o.command.isEmpty() && !ReportTakes(o.command, printOptions)) {
        // Print options are accepted only by print, or by report when ReportTakes allows them.
        fail(QStringLiteral("%1 goes with print").arg(printOptions.front()));
    } else if (o.zones && o.command != QLatin1String("stats") &&
               o.command != QLatin1String("report") && !o.command.isEmpty()) {
        fail(QStringLiteral("--zones goes with stats and report"));
    } else if (o.readings && o.command != QLatin1String("report") && !o.command.isEmpty()) {
        fail(QStringLiteral("--readings goes with report"));
    } else if (o.sign && o.command != QLatin1String("export") &&
               o.command != QLatin1String("print") && o.command != QLatin1String("report") &&
               o.command != QLatin1String("download") && !o.command.isEmpty()) {
        fail(QStringLiteral("--sign goes with export, print, report and download"));
    } else if (o.force && o.command != QLatin1String("key") && !o.command.isEmpty()) {
        // --force gets past here only with key. In the key branch it is refused again unless the
        // subcommand is new.
        fail(QStringLiteral("--force goes with key new"));
    } else if (o.key && o.command != QLatin1String("verify") && !o.command.isEmpty()) {
        fail(QStringLiteral("--key goes with verify"));
    } else if (o.command == QLatin1String("key")) {
        // key takes exactly one word, new or show (register went to ValidateAudit above), and no
        // -o.
        const QString sub = o.files.value(0);
        if (o.files.size() != 1 || (sub != QLatin1String("new") && sub != QLatin1String("show")))
            fail(QStringLiteral("key takes new, show or register"));
        else if (o.force && sub != QLatin1String("new"))
            fail(QStringLiteral("--force goes with key new"));
        else if (!o.output.isEmpty())
            fail(QStringLiteral("key takes no file"));
    } else if (o.command == QLatin1String("verify")) {
        // verify takes exactly one file and no -o.
        if (o.files.size() != 1 || !o.output.isEmpty())
            fail(QStringLiteral("verify takes one file"));
    } else if (!watchOptions.isEmpty() && o.command != QLatin1String("watch") &&
               !o.command.isEmpty()) {
        // --dir, --once and --restart are accepted only by watch.
        fail(QStringLiteral("%1 goes with watch").arg(watchOptions.front()));
    } else if (o.noKeep && o.command != QLatin1String("download") && !o.command.isEmpty()) {
        fail(QStringLiteral("--no-keep goes with download"));
    } else if (o.usb && o.port) {
        // Like the --at test above, this does not depend on a command.
        fail(QStringLiteral("--usb and --port exclude each other"));
    } else if (o.command.isEmpty()) {
        // Reached only when no command word was given and no earlier test fired.
        fail(QStringLiteral("no command given"));
    } else if (o.activationEnergy && o.command != QLatin1String("stats")) {
        fail(QStringLiteral("--activation-energy goes with stats"));
    } else if (o.command == QLatin1String("info") || o.command == QLatin1String("list") ||
               o.command == QLatin1String("stats")) {
        // info, list and stats each read exactly one recording.
        if (o.files.size() != 1) fail(QStringLiteral("%1 takes one recording file").arg(o.command));
    } else if (o.command == QLatin1String("export")) {
        // export names its output as the second file, not with -o. The format follows that name as
        // ExportFormatOfName reads it, so a .txt output is refused with its name in the message.
        if (o.files.size() != 2 || !o.output.isEmpty())
            fail(QStringLiteral("export takes FILE.mvrd OUT.xls|OUT.csv"));
        else if (!ExportFormatOfName(o.files[1]))
            fail(QStringLiteral("export writes .xls or .csv files, not %1").arg(o.files[1]));
    } else if (o.command == QLatin1String("sample")) {
        // sample writes only to -o and reads no file.
        if (o.output.isEmpty() || !o.files.isEmpty())
            fail(QStringLiteral("sample takes -o FILE.mvrd"));
    } else if (o.command == QLatin1String("report")) {
        if (o.files.size() != 1 || o.output.isEmpty())
            fail(QStringLiteral("report takes FILE.mvrd -o OUT.pdf"));
    } else if (o.command == QLatin1String("print")) {
        // print needs one recording and -o, and --text and --curves cannot both be given.
        if (o.files.size() != 1 || o.output.isEmpty())
            fail(QStringLiteral("print takes FILE.mvrd -o OUT.pdf"));
        else if (o.textPages && o.curvePages)
            fail(QStringLiteral("--text and --curves exclude each other"));
    } else if (o.command == QLatin1String("download")) {
        // download names its output only with -o.
        if (!o.files.isEmpty()) fail(QStringLiteral("download takes no file; name it with -o"));
    } else if (o.command == QLatin1String("loggers")) {
        if (!o.files.isEmpty() || !o.output.isEmpty())
            fail(QStringLiteral("loggers takes no file"));
    } else if (loggerCommand) {
        // What is left here is status, start, stop, clock and watch, none of which takes a file or
        // -o.
        if (!o.files.isEmpty() || !o.output.isEmpty())
            fail(QStringLiteral("%1 takes no file").arg(o.command));
    } else {
        // Because this comes last, a misspelled command given with a misplaced option reports the
        // option: "foo --usb" gets the --usb message, not "unknown command foo".
        fail(QStringLiteral("unknown command %1").arg(o.command));
    }
    return o;
}
