/*
 * Builds the line for a failed read or write: the program's text, the path, and the reason when
 * the status failed.
 */
#include "mvlog_file_failure.h"

#include "texts/texts.h"

QString MvlogFileFailure(const QString& path, const Status& status, FileAccess access) {
    QString line = LoadText(access == FileAccess::kRead ? 40 : 38) + path;
    if (!status.ok()) line += QStringLiteral(": ") + FileFailureReason(status, access);
    return line + QLatin1Char('\n');
}
