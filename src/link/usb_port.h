#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ch375/ch375.h"
#include "platform/status.h"

// The USB command set of the bulk chip as blocking transactions on one device: one write of a
// frame and one read of its reply. Runs on the logger's own thread (see CDeviceWorker), never on
// the window's; it fills only its reply buffer and what its caller hands it, so the recording is
// decoded where it lives.
class CUsbPort {
  public:
    static constexpr int kReplySize = 144;
    static constexpr int kMaxCommandPayload = 57;

    explicit CUsbPort(Ch375Driver& usb) : m_usb(usb) {}

    Ch375Driver& Driver() { return m_usb; }
    unsigned Index() const { return m_index.load(); }
    void SetIndex(unsigned index) { m_index = index; }
    // Any thread.
    bool IsOpen() const { return m_open.load(); }
    void MarkClosed() { m_open = false; }
    // Closes the device at the index; any thread (the driver serialises it with transfers).
    void CloseDevice() { m_usb.CloseDevice(m_index); }

    // Opens the device at the index (closing it first when open) and checks that the chip
    // answers.
    Status Open();
    // The summary reply, echo first, for a logger of that kind (which sets the body length
    // asked for); stop 1 sends the stop form. Reply() holds it afterwards.
    Status ReadSummary(int stop, int kind);
    // Leaves the two values as they were unless the logger answers.
    Status ReadStatus(int& runState, int& batteryLevel);
    // count bytes (1..137) from byte address; count / 2 values stored in address order.
    Status ReadBlock(unsigned address, int count, float* values);
    Status WriteSettings(const std::uint8_t* record, int n);
    Status WriteDescription(const std::uint8_t* text, int m);
    Status ReadDescription(std::uint8_t* dest, int m);

    const std::uint8_t* Reply() const { return m_reply; }

  private:
    // The read asks for what the chip reports sent plus bodyLength; a shorter reply is a
    // failure, a longer one is cut to that. *delivered, when given, tells how many bytes the
    // logger sent.
    Status Transaction(const std::uint8_t* frame, std::uint32_t length, int bodyLength,
                       std::uint32_t* delivered = nullptr);

    Ch375Driver& m_usb;
    std::atomic<unsigned> m_index{0};
    std::atomic<bool> m_open{false};
    std::uint8_t m_reply[kReplySize] = {};
};
