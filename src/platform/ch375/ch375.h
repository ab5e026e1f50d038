#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The USB bulk chip of the loggers, reached through the nine calls the program relies on.
// Devices are named by index 0..15, never by handle. Two backends: libusb for real loggers and
// the simulator sockets under $MOLVANE_SIM_DIR/usb/<i>. Where a logger is plugged in, its place,
// names it for good: "usb:" and the sysfs port path ("usb:1-2.4"), or "usb:<i>" when simulated.

using Ch375Handle = std::intptr_t;
constexpr Ch375Handle kCh375InvalidHandle = -1;  // all bits set: no logger at that index
constexpr unsigned kCh375MaxDevices = 16;

// Event codes of the notification callback.
constexpr unsigned long kCh375DeviceArrived = 3;
constexpr unsigned long kCh375DeviceRemoved = 0;

// A logger present now: the index the calls take for it and its place.
struct Ch375Place {
    unsigned index;
    std::string place;
    bool operator==(const Ch375Place&) const = default;
};

// Runs on the layer's own thread (never the window's thread), with the context pointer it was
// registered with.
using Ch375NotifyRoutine = void (*)(void* context, unsigned long eventCode);

class Ch375Driver {
  public:
    virtual ~Ch375Driver() = default;

    virtual Ch375Handle OpenDevice(unsigned index) = 0;
    virtual void CloseDevice(unsigned index) = 0;
    virtual unsigned long ResetDevice(unsigned index) = 0;  // nonzero = success
    virtual unsigned long GetDrvVersion() = 0;              // nonzero = driver answers
    virtual unsigned long GetUsbID(unsigned index) = 0;     // nonzero = device answers
    virtual bool SetTimeoutEx(unsigned index, unsigned long writeTimeout, unsigned long readTimeout,
                              unsigned long auxWriteTimeout, unsigned long auxReadTimeout) = 0;
    // On entry *length is the number of bytes to send, on return the number sent.
    virtual bool WriteData(unsigned index, const void* data, std::uint32_t* length) = 0;
    // On entry *length is the number of bytes wanted and the capacity of buffer; at most that
    // many bytes are stored. On return *length is the number the device delivered, which can be
    // larger than wanted (a device does not know how much the host asked for; the excess is
    // discarded) or smaller (the reply ended early).
    virtual bool ReadData(unsigned index, void* buffer, std::uint32_t* length) = 0;
    // Arrival and removal of devices; the callback runs on the layer's own thread. A null
    // routine stops the notification; once this returns, no call of the old routine runs any
    // more (unless it is called from within that routine).
    virtual bool SetDeviceNotify(unsigned index, const char* deviceName, Ch375NotifyRoutine routine,
                                 void* context) = 0;
    // The device node of a logger at that index that the last OpenDevice found but was not
    // allowed to open (no udev rule for this user); empty otherwise.
    virtual std::string AccessDeniedNode(unsigned index) {
        (void)index;
        return {};
    }
    // The device node of a logger at that index that the last OpenDevice found held by another
    // program (its interface claimed); empty otherwise.
    virtual std::string InUseNode(unsigned index) {
        (void)index;
        return {};
    }
    // The loggers present now, each with the index the other calls take for it and its place.
    // An index stays with its logger while it stays attached: another device coming or going
    // (on any port) never changes it. Any thread.
    virtual std::vector<Ch375Place> Places() = 0;
};

// Backends.
std::unique_ptr<Ch375Driver> MakeSimCh375Driver(const char* simDir);
std::unique_ptr<Ch375Driver> MakeLibusbCh375Driver();

// The process-wide driver: the simulator when $MOLVANE_SIM_DIR is set, else libusb. Created on
// first use.
Ch375Driver& Ch375();

// The nine calls as the program names them, on the process-wide driver.
inline Ch375Handle CH375OpenDevice(unsigned i) {
    return Ch375().OpenDevice(i);
}
inline void CH375CloseDevice(unsigned i) {
    Ch375().CloseDevice(i);
}
inline unsigned long CH375ResetDevice(unsigned i) {
    return Ch375().ResetDevice(i);
}
inline unsigned long CH375GetDrvVersion() {
    return Ch375().GetDrvVersion();
}
inline unsigned long CH375GetUsbID(unsigned i) {
    return Ch375().GetUsbID(i);
}
inline bool CH375SetTimeoutEx(unsigned i, unsigned long a, unsigned long b, unsigned long c,
                              unsigned long d) {
    return Ch375().SetTimeoutEx(i, a, b, c, d);
}
inline bool CH375WriteData(unsigned i, const void* data, std::uint32_t* length) {
    return Ch375().WriteData(i, data, length);
}
inline bool CH375ReadData(unsigned i, void* buffer, std::uint32_t* length) {
    return Ch375().ReadData(i, buffer, length);
}
inline bool CH375SetDeviceNotify(unsigned i, const char* name, Ch375NotifyRoutine routine,
                                 void* context) {
    return Ch375().SetDeviceNotify(i, name, routine, context);
}
