#pragma once

#include <QString>
#include <QStringList>

// Runs mvlog in-process, as its main would, and collects what it printed.
struct MvlogRun {
    int status;
    QString out;
    QString err;
};

// Afterwards the language and unit are English and Fahrenheit again, whatever the run chose.
MvlogRun Mvlog(const QStringList& args);

// What a wrong command line gets on standard error: one line that says what is wrong
// ("mvlog: ..."), then "Try 'mvlog --help'." instead of the whole help.
bool OneLineAndTryHelp(const QString& err);
