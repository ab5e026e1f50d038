/*
 * Keeps a fixed array of slots, each holding a place with present and open flags. Update
 * reconciles the slots with the places attached now, and SetOpen ties the freeing of a vanished
 * place to its close. PlaceAt and Present report only slots marked present.
 */
#include "platform/ch375/usb_slots.h"

#include <algorithm>

void UsbSlots::Update(const std::vector<std::string>& present) {
    for (Slot& s : m_slots) {
        if (s.place.empty()) continue;
        // An absent place is kept while its slot is open; if it comes back, this line marks it
        // present again and the loop below finds it already held, so it never gets a second slot.
        s.present = std::find(present.begin(), present.end(), s.place) != present.end();
        if (!s.present && !s.open) s.place.clear();
    }
    for (const std::string& place : present) {
        if (place.empty()) continue;
        const auto held = std::find_if(m_slots.begin(), m_slots.end(),
                                       [&](const Slot& s) { return s.place == place; });
        if (held != m_slots.end()) continue;
        const auto free = std::find_if(m_slots.begin(), m_slots.end(),
                                       [](const Slot& s) { return s.place.empty(); });
        // With no free slot left, this place and every later one in the list stay without a slot
        // until a later Update finds one free.
        if (free == m_slots.end()) return;
        *free = Slot{place, true, false};
    }
}

std::string UsbSlots::PlaceAt(unsigned slot) const {
    if (slot >= m_slots.size() || !m_slots[slot].present) return {};
    return m_slots[slot].place;
}

std::vector<std::pair<unsigned, std::string>> UsbSlots::Present() const {
    std::vector<std::pair<unsigned, std::string>> present;
    for (unsigned i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].present) present.emplace_back(i, m_slots[i].place);
    return present;
}

void UsbSlots::SetOpen(unsigned slot, bool open) {
    if (slot >= m_slots.size()) return;
    Slot& s = m_slots[slot];
    if (s.place.empty()) return;  // a free slot has no device to open
    s.open = open;
    // Closing a slot whose place has already gone frees it here, since Update kept it only because
    // it was open.
    if (!open && !s.present) s.place.clear();
}
