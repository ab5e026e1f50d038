/*
 * Turns an ArchiveResult into an English phrase: a fixed phrase for each code, followed by the
 * trimmed detail after a colon when there is any detail.
 */
#include "archive/archive_result.h"

QString DescribeArchiveResult(const ArchiveResult& result) {
    QString what;
    switch (result.code) {
        case ArchiveCode::kOk:
            // kOk returns at once, so its detail is never shown.
            return QStringLiteral("ok");
        case ArchiveCode::kBadLocation:
            what = QStringLiteral("not an archive location");
            break;
        case ArchiveCode::kUnreachable:
            what = QStringLiteral("cannot reach the archive");
            break;
        case ArchiveCode::kNotAllowed:
            what = QStringLiteral("not allowed in the archive");
            break;
        case ArchiveCode::kNewerSchema:
            what = QStringLiteral("the archive was made by a newer version of this program");
            break;
        case ArchiveCode::kBusy:
            what = QStringLiteral("the archive stayed busy");
            break;
        case ArchiveCode::kNulInIdentity:
            what = QStringLiteral(
                "the logger's identity holds a NUL character, which the archive "
                "does not keep");
            break;
        case ArchiveCode::kNulInDescription:
            what = QStringLiteral(
                "the recording's description holds a NUL character, which the "
                "archive does not keep");
            break;
        case ArchiveCode::kFailed:
            what = QStringLiteral("the archive refused");
            break;
    }
    const QString detail = result.detail.trimmed();
    // For example, kBusy with the detail " timeout " gives "the archive stayed busy: timeout", and
    // an empty detail gives the phrase alone.
    return detail.isEmpty() ? what : what + QStringLiteral(": ") + detail;
}
