#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The command line of mvlog, parsed without side effects.
struct MvlogOptions {
    QString command;                  // info, list, sample, download, status
    QStringList files;                // positional arguments after the command
    std::optional<quint16> language;  // --lang en|zh
    std::optional<bool> fahrenheit;   // --unit C|F
    QString output;                   // -o FILE
    int kind = 4;                     // sample: --kind
    int count = 2880;                 // sample: --count
    int intervalMinutes = 5;          // sample: --interval
    bool usb = false;                 // download, status: --usb
    int port = 0;                     // download, status: --port N (COMN); 0 when not given
    bool help = false;
    bool verbose = false;  // --verbose: traces of every layer on standard error
    QString error;         // set when the command line is not valid
};

MvlogOptions ParseMvlogOptions(const QStringList& args);

extern const char* const kMvlogUsage;
