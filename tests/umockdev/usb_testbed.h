#pragma once
// A logger's USB bulk chip (4348:5537) in the emulated kernel: its sysfs entry under a root hub,
// its usbfs node /dev/bus/usb/BBB/DDD and an ioctl handler that answers the usbfs ioctls libusb
// issues as the kernel and the chip would. What the program writes to endpoint 0x02 is a
// command frame for a SimLogger (AnswerUsbFrame); its reply waits in the chip's IN FIFO in
// 64-byte packets for IN URBs on 0x82. An IN URB takes packets until a short packet ends the
// transfer or its buffer is full; a packet larger than the room left ends it with -EOVERFLOW,
// as the kernel does (babble). The chip does not know how much the host wants: a reply is
// always sent whole.
//
// Faults are scripted per command frame (FrameMatch) and used up as they apply:
//  - LateReply: the reply is held back until the host gives up on an IN URB (discards it at its
//    time-out); it is then delivered to the next IN URB.
//  - Stall: the OUT URB of the frame (endpoint 0x02), or the first IN URB after it (0x82),
//    stalls: -EPIPE on every URB of that endpoint until CLEAR_HALT on it. A stalled frame does
//    not reach the logger; a reply stays queued.
//  - SplitEchoAndBody: the 7-byte echo goes in a short packet of its own, the body after it.
//  - ShortReply: only the first bytes of the reply are sent, in a short packet.
//  - Silent: the frame is taken but never answered.
//  - UnplugOn: the chip goes as the frame arrives (the frame is taken, never answered): URBs
//    in flight end with -ESHUTDOWN, every later ioctl fails with ENODEV, and the fixture's
//    thread announces the removal (uevent "remove", the sysfs entry and node go).
//
// URBs belong to the open file that submitted them, and interface 0 to one open file at a time
// (another one's claim or URB gets EBUSY), as in the kernel. With $MOLVANE_UMOCKDEV_DEBUG set,
// every ioctl the chip sees is printed on standard error.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testbed_base.h"

class SimLogger;

namespace umock {

using Bytes = std::vector<std::uint8_t>;

// Which command frames a fault applies to.
using FrameMatch = std::function<bool(const Bytes& frame)>;
FrameMatch AnyFrame();
// A block request (C2 'R' '4' A2) for this byte address.
FrameMatch BlockAt(unsigned address);
// A frame starting with these bytes.
FrameMatch StartsWith(const std::uint8_t* head, std::size_t length);

// Where the chip sits: bus, port path on it (the sysfs name is "<bus>-<port>"), device number
// (0: a new one at each plug, as the kernel hands out).
struct UsbPlace {
    int bus = 1;
    std::string port = "1";
    int device = 0;
};

// One URB as the chip saw it end.
struct UrbRecord {
    unsigned char endpoint;
    int bufferLength;
    int status;  // 0 or a negative errno
    int actualLength;
    bool operator==(const UrbRecord&) const = default;
};

class EmulatedLogger {
  public:
    static constexpr std::uint16_t kVendor = 0x4348;
    static constexpr std::uint16_t kProduct = 0x5537;
    static constexpr unsigned char kOut = 0x02;
    static constexpr unsigned char kIn = 0x82;
    static constexpr int kPacket = 64;

    explicit EmulatedLogger(std::shared_ptr<SimLogger> logger, UsbPlace place = {},
                            std::uint16_t vendor = kVendor, std::uint16_t product = kProduct);
    // Unplugs the chip if it is plugged. Any libusb handle on it must be closed before.
    ~EmulatedLogger();
    EmulatedLogger(const EmulatedLogger&) = delete;
    EmulatedLogger& operator=(const EmulatedLogger&) = delete;

    // The chip arrives: node, ioctl handler and sysfs entry, announced by an "add" uevent.
    // nodeMode is the permission of the node (udev's default for usbfs nodes is 0664).
    bool Plug(unsigned nodeMode = 0664);
    // The bulk endpoints' packet size from the next plug on (64, a full-speed chip's, unless
    // set: 512 is a high-speed chip's).
    void SetPacketSize(int bytes);
    // The chip goes now: URBs fail, the removal is announced, sysfs entry and node go.
    void Unplug();
    bool Plugged() const;

    std::string Node() const;     // /dev/bus/usb/BBB/DDD, of the last plug
    std::string SysPath() const;  // /sys/devices/usbB/B-P
    int Bus() const;
    int Device() const;
    SimLogger& Logger() { return *m_logger; }

    // ---- faults ----
    void LateReply(FrameMatch which, int times = 1);
    void Stall(unsigned char endpoint, FrameMatch which, int times = 1);
    void SplitEchoAndBody(FrameMatch which, int times = 1);
    void ShortReply(FrameMatch which, std::size_t keep, int times = 1);
    void Silent(FrameMatch which, int times = 1);
    void UnplugOn(FrameMatch which);

    // ---- what happened ----
    std::vector<Bytes> Frames() const;  // command frames that reached the logger
    std::vector<std::pair<unsigned, int>> BlockRequests() const;  // (byte address, count)
    std::vector<UrbRecord> Urbs() const;                          // in the order they ended
    int ClearHalts(unsigned char endpoint) const;
    int Discards() const;
    // Reply bytes still waiting in the IN FIFO.
    std::size_t Queued() const;
    // Waits (in real time, at most timeoutMs) until the fixture's thread has announced a
    // removal the chip decided on.
    bool WaitUnplugged(int timeoutMs = 5000) const;

    struct Model;

  private:
    std::shared_ptr<SimLogger> m_logger;
    std::shared_ptr<Model> m_model;
    UsbPlace m_place;
    std::uint16_t m_vendor, m_product;
    UMockdevIoctlBase* m_handler = nullptr;
    std::set<std::string> m_attached;  // nodes the handler answers for
};

// The usbfs form of the chip's descriptors (device, configuration, interface, three endpoints),
// the bulk endpoints taking packets of packetSize bytes.
Bytes ChipDescriptors(std::uint16_t vendor, std::uint16_t product, int packetSize = 64);

}  // namespace umock
