/*
 * Lists the USB devices under a sysfs root whose vendor and product ids are in a given set,
 * reading each device folder's idVendor, idProduct, busnum and devnum files. Interface folders and
 * root hubs are skipped by their names, and a device with a missing, unreadable or out-of-range
 * file is left out. The result is sorted by bus, then by the port numbers parsed from the folder
 * name, and each entry builds its device node path from bus and address.
 */
#include "platform/ch375/usb_device_scan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

namespace {

namespace fs = std::filesystem;

// Reads the first whitespace-separated word of a file as an unsigned number in base 10 or 16, with
// no sign or prefix allowed. Words longer than 8 characters are rejected, so even a hex value
// stays below 2^32 and cannot overflow; for example "ff" in base 16 gives 255.
std::optional<unsigned> ReadNumber(const fs::path& file, int base) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text.empty() || text.size() > 8) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int digit = (c >= '0' && c <= '9')                 ? c - '0'
                          : base == 16 && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : base == 16 && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                 : -1;
        if (digit < 0) return std::nullopt;
        value = value * unsigned(base) + unsigned(digit);
    }
    return value;
}

// "1-4.2" -> {4, 2}; the bus part comes from busnum.
std::vector<int> PortPath(const std::string& sysName) {
    std::vector<int> ports;
    const std::size_t dash = sysName.find('-');
    if (dash == std::string::npos) return ports;
    int value = 0;
    // The loop runs one past the end so the last number is pushed too, and any non-digit other
    // than '.' is ignored: "2-1.3" gives {1, 3}.
    for (std::size_t i = dash + 1; i <= sysName.size(); ++i) {
        if (i == sysName.size() || sysName[i] == '.') {
            ports.push_back(value);
            value = 0;
        } else if (sysName[i] >= '0' && sysName[i] <= '9') {
            value = value * 10 + (sysName[i] - '0');
        }
    }
    return ports;
}

}  // namespace

std::string UsbDeviceEntry::NodePath() const {
    char path[32];
    // %03d pads bus 1, address 7 to /dev/bus/usb/001/007; the scan caps both at 999, so the text
    // always fits the 32 bytes.
    std::snprintf(path, sizeof path, "/dev/bus/usb/%03d/%03d", bus, address);
    return path;
}

std::vector<UsbDeviceEntry> ScanUsbDevices(const std::string& sysRoot,
                                           const std::vector<UsbId>& ids) {
    std::vector<UsbDeviceEntry> found;
    std::error_code ec;
    // A failure to open or advance the directory only ends the loop, and whatever was found so far
    // is still sorted and returned.
    for (fs::directory_iterator it(fs::path(sysRoot) / "bus/usb/devices", ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Interfaces are named "1-4:1.0"; root hubs "usb1" have no port path.
        if (name.find(':') != std::string::npos || name.find('-') == std::string::npos) continue;
        const fs::path dir = it->path();
        const auto vendor = ReadNumber(dir / "idVendor", 16);
        const auto product = ReadNumber(dir / "idProduct", 16);
        const auto bus = ReadNumber(dir / "busnum", 10);
        const auto address = ReadNumber(dir / "devnum", 10);
        // Ids above 0xFFFF would not fit the 16-bit fields, and a bus or address above 999 would
        // not fit the three digits of the node path.
        if (!vendor || !product || !bus || !address || *vendor > 0xFFFF || *product > 0xFFFF ||
            *bus > 999 || *address > 999)
            continue;
        if (!ContainsUsbId(ids, std::uint16_t(*vendor), std::uint16_t(*product))) continue;
        found.push_back(UsbDeviceEntry{name, int(*bus), int(*address), std::uint16_t(*vendor),
                                       std::uint16_t(*product)});
    }
    // Tuples compare element by element, so on one bus {4} sorts before {4, 2} and {4, 2} before
    // {5}; PortPath is parsed again on every comparison.
    std::sort(found.begin(), found.end(), [](const UsbDeviceEntry& a, const UsbDeviceEntry& b) {
        return std::make_tuple(a.bus, PortPath(a.sysName)) <
               std::make_tuple(b.bus, PortPath(b.sysName));
    });
    return found;
}
