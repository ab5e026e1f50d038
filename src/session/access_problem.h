#pragma once

#include <QString>

#include "platform/ch375/ch375.h"
#include "platform/seat_access.h"
#include "platform/status.h"

// The status line for a logger that is there but that this user may not open, naming the
// device and the fix; empty when there is no such logger. Told instead of "no logger".

// For the USB device node this user may not open: the rule to install when it is not; the
// plugdev group when it is but this user is not at the seat it grants; else plugging in again.
QString UsbAccessProblem(const QString& node, const UsbAccessFacts& facts);
// The same with the facts asked of the system now.
QString UsbAccessProblem(const QString& node);
// For a serial adapter at this place ("usb:1-2.4") whose serial port is missing.
QString BridgeWithoutPortProblem(const QString& place);
// For the USB device node another program holds.
QString UsbInUseProblem(const QString& node);
// For port COM<port> (its device path is named) when opening it failed as opened says:
// permission lacking or the port held by another program; empty otherwise.
QString SerialAccessProblem(int port, const Status& opened);
