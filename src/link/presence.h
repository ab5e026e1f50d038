#pragma once

#include <atomic>
#include <cstdint>

// Whether a logger is connected over USB or over a serial port. Written by the hot-plug
// callbacks on their own threads and by the window's thread, hence atomic single bytes. Each
// link has its own, so sessions side by side do not share it.
struct LoggerPresence {
    std::atomic<std::uint8_t> m_usbPresent{0};
    std::atomic<std::uint8_t> m_serialPresent{0};

    bool Any() const { return m_usbPresent != 0 || m_serialPresent != 0; }
    void Clear() {
        m_usbPresent = 0;
        m_serialPresent = 0;
    }
};
