/*
 * Turns the logger-sim command line into a SimOptions value and runs the simulator from it.
 * ParseSimOptions walks the arguments once, keeping only the first error, and then checks that the
 * chosen options fit together. RunLoggerSim prints help, version or the error, builds a SimLogger
 * from a file or a generated recording, and applies the description, limits, run state and
 * battery. It then asks SimRefusal whether the chosen line can carry that logger and starts a USB
 * or serial server. The server goes to the caller's wait function and is stopped once wait
 * returns.
 */
#include "sim_cli.h"

#include <QDateTime>
#include <ctime>
#include <memory>

#include "link/wire.h"
#include "platform/codepage.h"
#include "platform/sim_dir.h"
#include "platform/version.h"
#include "sim_server.h"

// Printed for --help and again after every command-line error; the exit statuses listed here are
// the values RunLoggerSim returns.
const char* const kSimUsage =
    "Usage: logger-sim (--usb I | --serial N) [--dir DIR]\n"
    "                  (--file F.mvrd | --kind K --count C [--interval MIN]\n"
    "                   [--start \"YYYY-MM-DD HH:MM\"] [--description TEXT])\n"
    "                  [--run-state S] [--battery B] [limits] [faults]\n"
    "\n"
    "Plays a logger for the program, as if it were attached, until SIGINT or SIGTERM.\n"
    "\n"
    "  --usb I              USB device index 0-15: socket DIR/usb/I\n"
    "  --serial N           serial port COM1-COM256: link DIR/com/COMN to a pseudo-terminal\n"
    "  --dir DIR            the folder of simulated devices (default: $MOLVANE_SIM_DIR)\n"
    "  --file F.mvrd        hold the recording of this file; the kind follows its identity\n"
    "  --kind K             generate a recording of kind 1-4 (4: temperature and humidity)\n"
    "  --count C            readings (pairs for kind 4) to generate\n"
    "  --interval MIN       sampling interval in minutes (default 5)\n"
    "  --start TIME         first reading (default: so that the last one was just taken)\n"
    "  --description TEXT   the logger's description\n"
    "  --upper X, --lower X temperature limits in degrees C\n"
    "  --humi-upper X, --humi-lower X\n"
    "                       humidity limits in %RH\n"
    "  --run-state S        0 not started, 1 started (default), 2 start delayed\n"
    "  --battery B          battery level (default 6)\n"
    "  --version            show the version\n"
    "\n"
    "Faults:\n"
    "  --silent             never answer\n"
    "  --remove-after N     pulled out once N readings have been sent\n"
    "  --bad-checksum       (serial) every checksum one off\n"
    "  --junk N             (serial) N bytes of junk before every reply\n"
    "  --split              (serial) replies written in pieces, with pauses between\n"
    "  --real-pace          (serial) the pace of a 9600-baud line\n"
    "  --long-replies       (USB) bytes beyond the whole reply delivered too\n"
    "  --cut-replies        (USB) replies cut to what was asked for\n"
    "\n"
    "Exit status: 0 after serving, 1 when the file or the device cannot be made, 2 on a\n"
    "wrong command line or a recording the logger could not hold over the chosen line.\n";

namespace {

// Accepts only text that converts as a whole to an integer within low and high inclusive; on
// failure value keeps what it held.
bool ParseInt(const QString& text, int low, int high, int& value) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high) return false;
    value = v;
    return true;
}

// Only this exact pattern parses, and QDateTime rejects impossible fields such as month 13;
// seconds are always set to 0.
bool ParseStart(const QString& text, LocalFields& f) {
    const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!t.isValid()) return false;
    f = LocalFields{t.date().year(), t.date().month(),  t.date().day(),
                    t.time().hour(), t.time().minute(), 0};
    return true;
}

// Flushes after every text so that lines written before the long wait appear at once, even when
// the stream is buffered into a pipe.
void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

}  // namespace

// Keeps parsing after an error so that every option's value is still consumed, but fail keeps only
// the first message.
SimOptions ParseSimOptions(const QStringList& args) {
    SimOptions o;
    auto fail = [&o](const QString& message) {
        if (o.error.isEmpty()) o.error = message;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString v;
        // Takes the next argument as the option's value and advances i past it, whatever it looks
        // like: "--dir --usb" makes "--usb" the folder. At the end of the list it records an error
        // and returns false.
        auto value = [&]() {
            if (i + 1 >= args.size()) {
                fail(QStringLiteral("option %1 needs a value").arg(a));
                return false;
            }
            v = args[++i];
            return true;
        };
        // out stays empty when the value is missing or out of range, so callers test it before
        // use.
        auto integer = [&](std::optional<int>& out, int low, int high) {
            int n = 0;
            if (!value()) return;
            if (ParseInt(v, low, high, n))
                out = n;
            else
                fail(QStringLiteral("%1 takes %2 to %3").arg(a).arg(low).arg(high));
        };
        // The open bounds keep a hundredfold value within -32766 to 32766: 327.66 gives 32766,
        // while 327.67 is refused.
        auto number = [&](std::optional<double>& out) {
            bool ok = false;
            if (!value()) return;
            const double x = v.toDouble(&ok);
            if (ok && x > -327.67 && x < 327.67)
                out = x;
            else
                fail(QStringLiteral("%1 takes a number from -327.66 to 327.66").arg(a));
        };
        // Scratch for options stored outside an optional<int>; being declared inside the loop, it
        // starts empty for each argument.
        std::optional<int> n;
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--usb")) {
            integer(n, 0, 15);
            if (n) o.usbIndex = unsigned(*n);
        } else if (a == QLatin1String("--serial")) {
            integer(o.serialPort, 1, 256);
        } else if (a == QLatin1String("--dir")) {
            if (value()) o.dir = v;
        } else if (a == QLatin1String("--file")) {
            if (value()) o.file = v;
        } else if (a == QLatin1String("--kind")) {
            integer(o.kind, 1, 4);
        } else if (a == QLatin1String("--count")) {
            // Zero readings is allowed.
            integer(o.count, 0, kMaxReadings);
        } else if (a == QLatin1String("--interval")) {
            integer(o.intervalMinutes, 1, 65535);
        } else if (a == QLatin1String("--start")) {
            LocalFields f;
            if (value() && ParseStart(v, f))
                o.start = f;
            else
                fail(QStringLiteral("--start takes \"YYYY-MM-DD HH:MM\""));
        } else if (a == QLatin1String("--description")) {
            if (value()) o.description = v;
        } else if (a == QLatin1String("--upper")) {
            number(o.tempUpper);
        } else if (a == QLatin1String("--lower")) {
            number(o.tempLower);
        } else if (a == QLatin1String("--humi-upper")) {
            number(o.humiUpper);
        } else if (a == QLatin1String("--humi-lower")) {
            number(o.humiLower);
        } else if (a == QLatin1String("--run-state")) {
            integer(o.runState, 0, 2);
        } else if (a == QLatin1String("--battery")) {
            integer(o.battery, 0, 255);
        } else if (a == QLatin1String("--silent")) {
            o.faults.silent = true;
        } else if (a == QLatin1String("--bad-checksum")) {
            o.faults.badChecksum = true;
        } else if (a == QLatin1String("--junk")) {
            integer(n, 1, 4096);
            if (n) o.faults.junkBytes = *n;
        } else if (a == QLatin1String("--split")) {
            o.faults.split = true;
        } else if (a == QLatin1String("--remove-after")) {
            integer(n, 1, kMaxReadings);
            if (n) o.faults.removeAfter = *n;
        } else if (a == QLatin1String("--real-pace")) {
            o.faults.realPace = true;
        } else if (a == QLatin1String("--long-replies")) {
            o.faults.longReplies = true;
        } else if (a == QLatin1String("--cut-replies")) {
            o.faults.cutReplies = true;
        } else {
            fail(QStringLiteral("unexpected argument %1").arg(a));
        }
    }
    // Help and version skip the combination checks; RunLoggerSim also tests them before the error,
    // so "--help --bogus" still prints the usage and exits 0.
    if (o.help || o.version) return o;

    // Both lines given, or neither, are refused alike.
    if (o.usbIndex.has_value() == o.serialPort.has_value())
        fail(QStringLiteral("choose one line: --usb I or --serial N"));
    // True on both sides when neither a file nor a kind is given, and false on both when both are
    // given, so each case fails.
    if (o.file.isEmpty() == !o.kind)
        fail(QStringLiteral("choose one recording: --file F.mvrd or --kind K --count C"));
    // --count without --kind ends at the check above when there is no file, and at the check below
    // when there is one.
    if (o.kind && !o.count) fail(QStringLiteral("--kind needs --count"));
    // With a file, description, limits, run state and battery are still allowed; only the options
    // that shape the readings are refused.
    if (!o.file.isEmpty() && (o.count || o.intervalMinutes || o.start))
        fail(QStringLiteral("--count, --interval and --start make a recording; --file has one"));
    const SimFaults& f = o.faults;
    // --silent and --remove-after pass here because both lines accept them.
    if (o.usbIndex && (f.badChecksum || f.junkBytes || f.split || f.realPace))
        fail(QStringLiteral("--bad-checksum, --junk, --split and --real-pace are serial faults"));
    if (o.serialPort && f.longReplies) fail(QStringLiteral("--long-replies is a USB fault"));
    if (o.serialPort && f.cutReplies) fail(QStringLiteral("--cut-replies is a USB fault"));
    return o;
}

int RunLoggerSim(const QStringList& args, std::FILE* out, std::FILE* err,
                 const std::function<void(SimServer&)>& wait) {
    const SimOptions o = ParseSimOptions(args);
    if (o.help) {
        Print(out, QString::fromLatin1(kSimUsage));
        return 0;
    }
    if (o.version) {
        Print(out, QStringLiteral("logger-sim " MOLVANE_VERSION "\n"));
        return 0;
    }
    if (!o.error.isEmpty()) {
        Print(err, QStringLiteral("logger-sim: %1\n\n%2").arg(o.error, QLatin1String(kSimUsage)));
        return 2;
    }
    // An empty --dir falls back to SimulationDir; if that is empty too, nothing can be served.
    const QString dir = o.dir.isEmpty() ? SimulationDir() : o.dir;
    if (dir.isEmpty()) {
        Print(err, QStringLiteral("logger-sim: give --dir DIR or set MOLVANE_SIM_DIR\n\n%1")
                       .arg(QLatin1String(kSimUsage)));
        return 2;
    }

    std::shared_ptr<SimLogger> logger;
    if (!o.file.isEmpty()) {
        QString why;
        logger = SimLogger::Load(o.file, &why);
        if (!logger) {
            Print(err, QStringLiteral("logger-sim: %1\n").arg(why));
            return 1;
        }
    } else {
        SampleSpec spec;
        // Both values are present here, because the parser refuses a recording with no file and no
        // kind, or with a kind and no count.
        spec.kind = *o.kind;
        spec.count = *o.count;
        spec.intervalMinutes = o.intervalMinutes.value_or(5);
        if (o.start) {
            spec.start = *o.start;
        } else {
            // The last reading was taken at the latest whole minute.
            const time64 now = time64(std::time(nullptr)) / 60 * 60;
            // Steps back count-1 intervals from now: with count 12 and interval 5 the start is 55
            // minutes before now, so the twelfth reading lands on now. With count 0 the start is
            // now itself.
            BreakDownLocalTime(
                now - time64(std::max(spec.count - 1, 0)) * spec.intervalMinutes * 60, spec.start);
        }
        // Limits given for a generated recording travel in the spec; for a file they are applied
        // below through SetLimits.
        if (o.tempUpper) spec.tempUpper = float(*o.tempUpper);
        if (o.tempLower) spec.tempLower = float(*o.tempLower);
        if (o.humiUpper) spec.humiUpper = float(*o.humiUpper);
        if (o.humiLower) spec.humiLower = float(*o.humiLower);
        logger = SimLogger::Generate(spec);
    }
    // Applies to both sources: the text is converted to code page 936 and cut to
    // kSimDescriptionLength bytes.
    if (o.description) logger->SetDescription(ToCodePage936(*o.description, kSimDescriptionLength));
    // Limits not given keep what the file held: --upper 30 alone sets only the upper temperature
    // limit, to RoundToHundredths(30), and the other three stay as read.
    if (!o.file.isEmpty() && (o.tempUpper || o.tempLower || o.humiUpper || o.humiLower)) {
        const SimSummary s = logger->Summary();
        auto limit = [](const std::optional<double>& x, std::int16_t held) {
            return x ? wire::RoundToHundredths(*x) : held;
        };
        logger->SetLimits(limit(o.tempUpper, s.tempUpper), limit(o.tempLower, s.tempLower),
                          limit(o.humiUpper, s.humiUpper), limit(o.humiLower, s.humiLower));
    }
    if (o.runState) logger->SetRunState(*o.runState);
    if (o.battery) logger->SetBattery(*o.battery);

    const SimLine line = o.usbIndex ? SimLine::kUsb : SimLine::kSerial;
    const SimSummary summary = logger->Summary();
    // Checked before any server is made, so an unsuitable recording exits 2 rather than 1; the
    // summary, taken after all the settings, also feeds the banner.
    const QString refusal = SimRefusal(summary, line);
    if (!refusal.isEmpty()) {
        Print(err, QStringLiteral("logger-sim: refused: %1\n").arg(refusal));
        return 2;
    }

    std::unique_ptr<SimServer> server;
    QString why;
    bool started = false;
    // Each server is started through its own type, which takes its own index or port, and is then
    // held as a SimServer so that wait, Removed and Stop treat both alike.
    if (line == SimLine::kUsb) {
        auto usb = std::make_unique<SimUsbServer>(logger, o.faults);
        started = usb->Start(dir, *o.usbIndex, &why);
        server = std::move(usb);
    } else {
        auto serial = std::make_unique<SimSerialServer>(logger, o.faults);
        started = serial->Start(dir, *o.serialPort, &why);
        server = std::move(serial);
    }
    if (!started) {
        Print(err, QStringLiteral("logger-sim: %1\n").arg(why));
        return 1;
    }
    // The identity is trimmed because it is padded with spaces to a fixed length.
    Print(out, QStringLiteral("serving kind-%1 logger %2 (%3 readings) on %4\n")
                   .arg(summary.kind)
                   .arg(QString::fromLatin1(summary.identity).trimmed())
                   .arg(summary.count)
                   .arg(server->Path()));
    // Blocks until the caller decides the logger is to go; the main program returns on SIGINT,
    // SIGTERM or once Removed is true.
    wait(*server);
    // Read before Stop, so the message reports the state in which wait ended; it is printed after
    // the server is down.
    const bool removed = server->Removed();
    server->Stop();
    if (removed) Print(out, QStringLiteral("pulled out of %1\n").arg(server->Path()));
    // A signal and a removal both end with status 0.
    return 0;
}
