#pragma once

#include <QLoggingCategory>

// One logging category per layer. All are off but for warnings unless turned on, by
// `mvlog --verbose` or QT_LOGGING_RULES (for example "molvane.*.debug=true"), so a user with a
// real logger can send a trace of what went over the wire.
Q_DECLARE_LOGGING_CATEGORY(lcUsb)      // molvane.usb: the bulk chip (libusb, simulator sockets)
Q_DECLARE_LOGGING_CATEGORY(lcSerial)   // molvane.serial: ports, the reader thread, the bridge chip
Q_DECLARE_LOGGING_CATEGORY(lcLink)     // molvane.link: logger commands and replies
Q_DECLARE_LOGGING_CATEGORY(lcSession)  // molvane.session: detection, downloads, retries
Q_DECLARE_LOGGING_CATEGORY(lcFile)     // molvane.file: recording files

// Turns every category's debug output on (mvlog --verbose).
void EnableVerboseLogging();
