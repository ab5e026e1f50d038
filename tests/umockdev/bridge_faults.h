#pragma once
// Faults of the udev monitor, injected by interposing the two libudev calls the bridge layer's
// monitor thread makes (this file's definitions take precedence over libudev's in the test
// program; unarmed, they pass every call on). The emulated kernel cannot produce them: its
// event socket neither overflows nor breaks.

namespace bridge_faults {

// The next event the monitor receives is lost, as in an overflow of its socket: the receive
// reports ENOBUFS instead of the device.
void LoseNextEvent();
// From now on every receive fails (EIO) without taking anything from the socket, so the socket
// stays readable and the receive keeps failing; false ends it.
void BreakReceiving(bool broken);
// udev_monitor_get_fd hands out a descriptor that is not open, as if the monitor's socket had
// been closed under it; false ends it.
void CloseMonitorSocket(bool closed);
// Events the monitor has received and handed on so far.
int EventsReceived();
// Receives that failed because of BreakReceiving.
int BrokenReceives();

}  // namespace bridge_faults
