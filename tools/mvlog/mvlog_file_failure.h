#pragma once

#include <QString>

#include "platform/status.h"
#include "recording/file_problem.h"

// The line mvlog writes when a file could not be read (" Failure to open this file : ") or
// written (" Failure to save this file : "): the program's own text, the path as the user gave
// it and why, e.g. " Failure to open this file : cold/x.mvrd: No such file or directory".
QString MvlogFileFailure(const QString& path, const Status& status, FileAccess access);
