#pragma once

#include <QFileDevice>

#include "platform/status.h"

// The status of a failed open, read or write of a file or a QSaveFile: an I/O error with the
// system's error number. A folder where a file was meant gets EISDIR: Qt refuses to open one
// without an error number of its own. Call it right after the failure, before errno changes.
Status FileDeviceStatus(const QFileDevice& file);
