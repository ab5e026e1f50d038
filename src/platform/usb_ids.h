#pragma once

#include <cstdint>
#include <vector>

// USB vendor:product ids of the two chips the loggers use, kept in one place. Unusual hardware
// can add ids through environment variables holding "vvvv:pppp" pairs (hexadecimal) separated by
// commas or blanks: MOLVANE_CH375_IDS for the bulk chip, MOLVANE_CH341_IDS for the serial bridge.
struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
    bool operator==(const UsbId&) const = default;
};

std::vector<UsbId> BulkChipIds();  // 4348:5537, 1a86:5537 and MOLVANE_CH375_IDS
std::vector<UsbId>
BridgeChipIds();  // 1a86:7523, 1a86:7522, 1a86:5523, 4348:5523, MOLVANE_CH341_IDS

// Parses a list of "vvvv:pppp" pairs; malformed entries are skipped.
std::vector<UsbId> ParseUsbIds(const char* text);

bool ContainsUsbId(const std::vector<UsbId>& ids, std::uint16_t vendor, std::uint16_t product);
