#pragma once

#include <QString>

// Simulated loggers: when the environment variable MOLVANE_SIM_DIR names a folder, the USB and
// serial layers use only the simulated devices in it and never touch real hardware.
//   DIR/usb/<i>      Unix stream socket of a simulated USB logger at device index i (0..15)
//   DIR/com/COM<n>   symbolic link to the pseudo-terminal of a simulated serial logger, port n

// The folder, or an empty text when real hardware is used.
QString SimulationDir();

// Path of the socket of simulated USB device index i in the given folder.
QString SimUsbSocketPath(const QString& dir, unsigned index);

// The device file of port COMn: DIR/com/COM<n> when simulating, else /dev/ttyUSB<n-1> (the
// kernel's driver of the bridge chips names its ports so).
QString SerialDevicePath(int n);
QString SimSerialLinkPath(const QString& dir, int n);
