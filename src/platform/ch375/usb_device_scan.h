#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/usb_ids.h"

// The USB devices of given ids, read from sysfs rather than from libusb's own list: that list
// only changes on udev events, which never come where no udev daemon runs.
struct UsbDeviceEntry {
    std::string sysName;  // "1-4.2": bus 1, port 4 of the root hub, port 2 of the hub there
    int bus = 0;
    int address = 0;
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;

    std::string NodePath() const;  // /dev/bus/usb/BBB/DDD
    bool operator==(const UsbDeviceEntry&) const = default;
};

// Ordered by bus number and port path, so a device keeps its place while others come and go
// on other ports.
std::vector<UsbDeviceEntry> ScanUsbDevices(const std::string& sysRoot,
                                           const std::vector<UsbId>& ids);
