/*
 * Turns a Status into the English phrase used in traces and command-line errors, and classes
 * system error numbers as access denials. FromErrno reads errno when it is called, so it must come
 * straight after the failing call, before anything else can change errno.
 */
#include "platform/status.h"

#include <cerrno>
#include <cstring>

bool IsAccessDenied(int systemError) {
    return systemError == EACCES || systemError == EPERM;
}

Status Status::FromErrno() {
    return Status(StatusCode::kIoError, errno);
}

QString Status::Describe() const {
    QString text;
    // Each StatusCode has its own case and there is no default, so a code added to the enum needs
    // a case here, or its text stays empty before any error number is appended.
    switch (m_code) {
        case StatusCode::kOk:
            text = QStringLiteral("ok");
            break;
        case StatusCode::kNoDevice:
            text = QStringLiteral("no device");
            break;
        case StatusCode::kIoError:
            text = QStringLiteral("input/output error");
            break;
        case StatusCode::kTimeout:
            text = QStringLiteral("timeout");
            break;
        case StatusCode::kProtocolError:
            text = QStringLiteral("protocol error");
            break;
        case StatusCode::kBadData:
            text = QStringLiteral("bad data");
            break;
        case StatusCode::kInUse:
            text = QStringLiteral("in use by another program");
            break;
        case StatusCode::kLinkNotFollowed:
            text = QStringLiteral("a symbolic link, not followed");
            break;
        case StatusCode::kLinkElsewhere:
            text = QStringLiteral(
                "a symbolic link that is not the user's or leads out of the "
                "user's folders, not followed");
            break;
    }
    // The error number is appended whatever the code is, not only for kIoError; strerror supplies
    // the text in the current locale, for example "input/output error (Permission denied)".
    if (m_errno != 0)
        text += QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(m_errno)) +
                QLatin1Char(')');
    return text;
}
