#pragma once

#include <QStringList>
#include <cstdio>

// Runs mvlog with the arguments after the program name; output and error texts go to the
// given streams in UTF-8. Returns the exit status.
int RunMvlog(const QStringList& args, std::FILE* out, std::FILE* err);
