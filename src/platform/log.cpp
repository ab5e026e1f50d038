/*
 * Defines the five logging categories with warnings as their default minimum level;
 * EnableVerboseLogging sets filter rules that turn debug output on for every category under
 * molvane.
 */
#include "platform/log.h"

Q_LOGGING_CATEGORY(lcUsb, "molvane.usb", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSerial, "molvane.serial", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLink, "molvane.link", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "molvane.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFile, "molvane.file", QtWarningMsg)

void EnableVerboseLogging() {
    QLoggingCategory::setFilterRules(QStringLiteral("molvane.*.debug=true"));
}
