/*
 * Runs mvlog in-process with its standard output and error captured in anonymous temporary files,
 * which are flushed, rewound and read back as UTF-8 once the run returns, and checks the short
 * form a wrong command line gets on standard error.
 */
#include "mvlog_run.h"

#include <cstdio>
#include <string>

#include "mvlog_commands.h"
#include "platform/system_language.h"
#include "recording/units.h"
#include "texts/texts.h"

namespace {

QString Drain(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

MvlogRun Mvlog(const QStringList& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = RunMvlog(args, out, err);
    MvlogRun run{status, Drain(out), Drain(err)};
    // The run may have switched the global language. Setting English again and rebuilding the unit
    // texts keeps one run's --lang from carrying into later runs.
    g_language = kLanguageEnglish;
    InitUnitTexts();
    return run;
}

bool OneLineAndTryHelp(const QString& err) {
    const QStringList lines = err.split(QLatin1Char('\n'));
    return lines.size() == 3 && lines[0].startsWith(QStringLiteral("mvlog: ")) &&
           lines[1] == QStringLiteral("Try 'mvlog --help'.") && lines[2].isEmpty();
}
