#include "mvlog_options.h"

#include "texts/language.h"

const char* const kMvlogUsage =
    "Usage: mvlog COMMAND [OPTIONS] [FILE]\n"
    "\n"
    "Commands:\n"
    "  info FILE.mvrd     the summary of a recording: caption, tab, value, one item a line\n"
    "  list FILE.mvrd     every reading: number, time, temperature[, humidity], tab-separated\n"
    "  sample -o FILE.mvrd [--kind 1-4] [--count N] [--interval MIN]\n"
    "                     write a generated recording, for trying the program out\n"
    "  download [--usb | --port N] [-o FILE.mvrd]\n"
    "                     read the recording of the connected logger and save it (default\n"
    "                     name: the logger's identity; .mvrd is added unless the name's\n"
    "                     extension is mvrd); status texts on standard error\n"
    "  status [--usb | --port N]\n"
    "                     the connected logger's identity, kind, clock, run state and\n"
    "                     battery level, tab-separated, one item a line\n"
    "\n"
    "Options:\n"
    "  --unit C|F         temperature unit (default: C for Chinese, F otherwise)\n"
    "  --lang en|zh       language of the texts (default: from the locale)\n"
    "  --usb              only a logger on USB\n"
    "  --port N           only the serial logger on port COMN (1-256)\n"
    "                     (without either: the first logger found, USB before serial)\n"
    "  -v, --verbose      trace what goes to and from the logger and the files on standard\n"
    "                     error (QT_LOGGING_RULES=\"molvane.*.debug=true\" does the same)\n"
    "  -h, --help         show this help\n"
    "\n"
    "Simulated loggers: with MOLVANE_SIM_DIR set, only the loggers in that folder are used.\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be opened, read or written or the\n"
    "logger cannot be found or read, 2 on a wrong command line.\n";

namespace {

bool ParseInt(const QString& text, int low, int high, int& value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) return false;
    value = v;
    return true;
}

}  // namespace

MvlogOptions ParseMvlogOptions(const QStringList& args) {
    MvlogOptions o;
    auto fail = [&o](const QString& message) {
        if (o.error.isEmpty()) o.error = message;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& out) {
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
        } else if (a == QLatin1String("-v") || a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a == QLatin1String("--lang")) {
            if (!value(v)) continue;
            o.language = LanguageFromOption(v);
            if (!o.language) fail(QStringLiteral("--lang takes en or zh"));
        } else if (a == QLatin1String("--unit")) {
            if (!value(v)) continue;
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
            if (value(v) && !ParseInt(v, 0, 60000, o.count))
                fail(QStringLiteral("--count takes 0 to 60000"));
        } else if (a == QLatin1String("--usb")) {
            o.usb = true;
        } else if (a == QLatin1String("--port")) {
            if (value(v) && !ParseInt(v, 1, 256, o.port))
                fail(QStringLiteral("--port takes 1 to 256"));
        } else if (a == QLatin1String("--interval")) {
            if (value(v) && !ParseInt(v, 1, 99999, o.intervalMinutes))
                fail(QStringLiteral("--interval takes 1 to 99999 minutes"));
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            fail(QStringLiteral("unknown option %1").arg(a));
        } else if (o.command.isEmpty()) {
            o.command = a;
        } else {
            o.files.append(a);
        }
    }
    if (o.help || !o.error.isEmpty()) return o;
    const bool loggerCommand =
        o.command == QLatin1String("download") || o.command == QLatin1String("status");
    if ((o.usb || o.port) && !loggerCommand && !o.command.isEmpty()) {
        fail(QStringLiteral("--usb and --port go with download and status"));
    } else if (o.usb && o.port) {
        fail(QStringLiteral("--usb and --port exclude each other"));
    } else if (o.command.isEmpty()) {
        fail(QStringLiteral("no command given"));
    } else if (o.command == QLatin1String("info") || o.command == QLatin1String("list")) {
        if (o.files.size() != 1) fail(QStringLiteral("%1 takes one recording file").arg(o.command));
    } else if (o.command == QLatin1String("sample")) {
        if (o.output.isEmpty() || !o.files.isEmpty())
            fail(QStringLiteral("sample takes -o FILE.mvrd"));
    } else if (o.command == QLatin1String("download")) {
        if (!o.files.isEmpty()) fail(QStringLiteral("download takes no file; name it with -o"));
    } else if (o.command == QLatin1String("status")) {
        if (!o.files.isEmpty() || !o.output.isEmpty()) fail(QStringLiteral("status takes no file"));
    } else {
        fail(QStringLiteral("unknown command %1").arg(o.command));
    }
    return o;
}
