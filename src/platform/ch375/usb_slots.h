#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/ch375/ch375.h"

// The index of each USB logger while it stays attached, by its place (the sysfs port path, as
// "1-2.4"). A place keeps its slot as long as it is present; a place that arrives takes the
// lowest free slot, newcomers in the order given (port order), so that with all of them there at
// the first update the slots are port order. A place that has gone frees its slot, unless the
// device in that slot is still open: then the slot is freed when it is closed, and the same
// place coming back meanwhile takes it again. Not thread-safe: the owner locks.
class UsbSlots {
  public:
    // present: the places attached now, in port order. Places beyond the last free slot wait
    // until one is freed.
    void Update(const std::vector<std::string>& present);
    // The place of a present logger in that slot; empty when the slot is free or its logger
    // has gone.
    std::string PlaceAt(unsigned slot) const;
    // The present loggers by slot, lowest first.
    std::vector<std::pair<unsigned, std::string>> Present() const;
    // Whether the device in the slot is open; closing frees the slot of a place that has gone.
    void SetOpen(unsigned slot, bool open);

  private:
    struct Slot {
        std::string place;  // empty: free
        bool present = false;
        bool open = false;
    };
    std::array<Slot, kCh375MaxDevices> m_slots;
};
