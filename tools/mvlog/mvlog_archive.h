#pragma once

#include <QString>
#include <cstdio>

struct MvlogOptions;

// `mvlog archive SUBCOMMAND`: init, import, sync, loggers, readings, excursions, stats. Output
// is tab-separated without a heading, times ISO 8601 with the local offset, temperatures in
// degrees C (unless --unit F where said) and humidity in %RH with two decimals.
int RunArchiveCommand(const MvlogOptions& o, std::FILE* out, std::FILE* err);

// The subcommands and what each takes, checked while parsing the command line.
bool IsArchiveSubcommand(const QString& name);
