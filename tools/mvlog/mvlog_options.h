#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "recording/local_time.h"

// A pair of alarm limits as typed, each a number.
struct MvlogLimits {
    QString lower;
    QString upper;
};

// The command line of mvlog, parsed without side effects.
struct MvlogOptions {
    QString command;                  // info, list, export, sample, print, download, status, ...
    QStringList files;                // positional arguments after the command
    std::optional<quint16> language;  // --lang en|zh
    std::optional<bool> fahrenheit;   // --unit C|F
    QString output;                   // -o FILE
    int kind = 4;                     // sample: --kind
    int count = 2880;                 // sample: --count
    int intervalMinutes = 5;          // sample: --interval MIN; start: --interval HH:MM
    bool intervalGiven = false;
    bool usb = false;  // logger commands: --usb
    int port = 0;      // logger commands: --port N (COMN); 0 when not given
    QString at;        // logger commands: --at PLACE
    // start: what the configuration dialog would be given.
    std::optional<LocalFields> start;    // --start; without it the start is now
    std::optional<MvlogLimits> temp;     // --temp LOW:HIGH, in the unit shown
    std::optional<MvlogLimits> humi;     // --humi LOW:HIGH
    std::optional<QString> description;  // --description; without it the logger's own is kept
    // print: the page kind and count, and the time range as the preview's pickers take it.
    bool textPages = false;           // --text
    std::optional<int> curvePages;    // --curves N, 1 to 99
    std::optional<LocalFields> from;  // --from
    std::optional<LocalFields> to;    // --to
    // stats: --activation-energy KJ, the energy of the mean kinetic temperature (40 to 150).
    std::optional<double> activationEnergy;
    // stats and report: --zones FILE|PRESET; report: --readings, the text pages after page 1.
    std::optional<QString> zones;
    bool readings = false;
    // --sign (export, print, report): FILE.minisig beside the output; key new: --force;
    // verify: --key FILE.pub.
    bool sign = false;
    bool force = false;
    std::optional<QString> key;
    bool noKeep = false;  // download: --no-keep, no copy in the data folder
    // watch: where the recordings go (--dir; default the current folder), --once, --restart.
    QString dir;
    bool once = false;
    bool restart = false;
    // archive: where (--db URL), the excursions' period and logger.
    std::optional<QString> db;
    std::optional<LocalFields> since;  // --since
    std::optional<LocalFields> until;  // --until
    QString logger;                    // --logger IDENTITY
    // audit: --verify checks the chains; key register: --station NAME (default this station).
    bool verifyTrail = false;
    QString station;
    bool help = false;
    bool version = false;  // --version
    bool verbose = false;  // --verbose: traces of every layer on standard error
    QString error;         // set when the command line is not valid
};

MvlogOptions ParseMvlogOptions(const QStringList& args);

extern const char* const kMvlogUsage;
