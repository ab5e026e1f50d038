#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>

#include "recording/local_time.h"
#include "sim_protocol.h"

class SimServer;

// The command line of logger-sim, parsed without side effects.
struct SimOptions {
    std::optional<unsigned> usbIndex;  // --usb I
    std::optional<int> serialPort;     // --serial N
    QString dir;                       // --dir, else $MOLVANE_SIM_DIR
    QString file;                      // --file F.mvrd
    std::optional<int> kind;           // --kind K (with --count)
    std::optional<int> count;
    std::optional<int> intervalMinutes;
    std::optional<LocalFields> start;
    std::optional<QString> description;
    std::optional<double> tempUpper, tempLower, humiUpper, humiLower;
    std::optional<int> runState;
    std::optional<int> battery;
    SimFaults faults;
    bool help = false;
    bool version = false;
    QString error;  // set when the command line is not valid
};

SimOptions ParseSimOptions(const QStringList& args);

extern const char* const kSimUsage;

// Runs logger-sim with the arguments after the program name: builds the logger, serves it and
// calls wait, which returns when the logger is to go away. Texts go to out and err in UTF-8.
// Returns the exit status: 0 served, 1 the file or the socket failed, 2 a wrong command line
// or a recording the logger could not hold over the chosen line.
int RunLoggerSim(const QStringList& args, std::FILE* out, std::FILE* err,
                 const std::function<void(SimServer&)>& wait);
