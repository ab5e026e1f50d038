/*
 * Builds the paths of simulated and real logger devices from the MOLVANE_SIM_DIR folder, reading
 * the environment again on each call, so a change to the variable applies from the next lookup.
 */
#include "platform/sim_dir.h"

#include <cstdlib>

QString SimulationDir() {
    const char* dir = std::getenv("MOLVANE_SIM_DIR");
    return (dir && *dir) ? QString::fromLocal8Bit(dir) : QString();
}

QString SimUsbSocketPath(const QString& dir, unsigned index) {
    return dir + QStringLiteral("/usb/") + QString::number(index);
}

QString SimSerialLinkPath(const QString& dir, int n) {
    return dir + QStringLiteral("/com/COM") + QString::number(n);
}

QString SerialDevicePath(int n) {
    const QString dir = SimulationDir();
    if (!dir.isEmpty()) return SimSerialLinkPath(dir, n);
    // Ports count from 1 and ttyUSB nodes from 0: port 3 gives /dev/ttyUSB2.
    return QStringLiteral("/dev/ttyUSB") + QString::number(n - 1);
}
