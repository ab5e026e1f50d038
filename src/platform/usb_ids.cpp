/*
 * Holds the built-in vendor:product ids of the two chips and appends the pairs parsed from
 * environment variables, first the defaults and then new pairs in their listed order. The
 * variables are read again on every call to BulkChipIds or BridgeChipIds.
 */
#include "platform/usb_ids.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

std::vector<UsbId> ParseUsbIds(const char* text) {
    std::vector<UsbId> ids;
    if (!text) return ids;
    const std::string s(text);
    std::size_t pos = 0;
    // Comma, space, tab and newline each end an item, so consecutive separators make empty items,
    // which the colon check drops.
    while (pos < s.size()) {
        const std::size_t end = s.find_first_of(", \t\n", pos);
        const std::string item =
            s.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? s.size() : end + 1;
        const std::size_t colon = item.find(':');
        // An item needs text on both sides of a colon, so "1a86:" and ":7523" are dropped.
        if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size()) continue;
        char* stop = nullptr;
        const unsigned long vendor = std::strtoul(item.c_str(), &stop, 16);
        // The vendor digits must reach exactly to the colon and fit in 16 bits: "1a86:7523"
        // passes, while "1a8x:7523" stops early and "11a86:7523" is too large.
        if (stop != item.c_str() + colon || vendor > 0xFFFF) continue;
        const unsigned long product = std::strtoul(item.c_str() + colon + 1, &stop, 16);
        // The product must run to the end of the item, so a trailing letter or a second colon, as
        // in "1a86:7523:1", rejects the whole item.
        if (*stop != '\0' || product > 0xFFFF) continue;
        ids.push_back({std::uint16_t(vendor), std::uint16_t(product)});
    }
    return ids;
}

namespace {

std::vector<UsbId> WithExtra(std::vector<UsbId> ids, const char* variable) {
    // A pair that is already present, whether built in or listed twice in the variable, is added
    // only once.
    for (const UsbId& id : ParseUsbIds(std::getenv(variable)))
        if (!ContainsUsbId(ids, id.vendor, id.product)) ids.push_back(id);
    return ids;
}

}  // namespace

std::vector<UsbId> BulkChipIds() {
    return WithExtra({{0x4348, 0x5537}, {0x1a86, 0x5537}}, "MOLVANE_CH375_IDS");
}

std::vector<UsbId> BridgeChipIds() {
    return WithExtra({{0x1a86, 0x7523}, {0x1a86, 0x7522}, {0x1a86, 0x5523}, {0x4348, 0x5523}},
                     "MOLVANE_CH341_IDS");
}

bool ContainsUsbId(const std::vector<UsbId>& ids, std::uint16_t vendor, std::uint16_t product) {
    return std::find(ids.begin(), ids.end(), UsbId{vendor, product}) != ids.end();
}
