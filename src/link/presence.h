#pragma once

#include <atomic>
#include <cstdint>

// Whether a logger is connected over USB or over a serial port. Written by the hot-plug
// callbacks on their own threads and by the window's thread, hence atomic single bytes.
extern std::atomic<std::uint8_t> g_usbPresent;
extern std::atomic<std::uint8_t> g_serialPresent;
