#include "link/usb_port.h"

#include <cstring>

#include "link/wire.h"
#include "platform/log.h"
#include "recording/logger_kind.h"

Status CUsbPort::Open() {
    const unsigned index = m_index;
    if (m_open) {
        m_usb.CloseDevice(index);
        m_open = false;
    }
    if (m_usb.OpenDevice(index) == kCh375InvalidHandle) {
        qCDebug(lcLink) << "USB device" << index << "cannot be opened";
        return Status(StatusCode::kNoDevice);
    }
    // The chip counts as reachable as soon as one of these answers.
    const bool answered = m_usb.ResetDevice(index) != 0 || m_usb.GetDrvVersion() != 0 ||
                          m_usb.GetUsbID(index) != 0 ||
                          m_usb.SetTimeoutEx(index, 1000, 1000, 1000, 1000);
    if (!answered) {
        qCDebug(lcLink) << "USB device" << index << "opened but does not answer";
        m_usb.CloseDevice(index);
        return Status(StatusCode::kNoDevice);
    }
    m_open = true;
    return Status::Ok();
}

Status CUsbPort::Transaction(const std::uint8_t* frame, std::uint32_t length, int bodyLength,
                             std::uint32_t* delivered) {
    std::uint32_t sent = length;
    if (!m_usb.WriteData(m_index, frame, &sent)) {
        qCDebug(lcLink, "USB write of command %02x (%u bytes) failed", frame[0], length);
        return Status(StatusCode::kIoError);
    }
    const std::uint64_t wanted = std::uint64_t(sent) + std::uint64_t(bodyLength);
    if (wanted > kReplySize) return Status(StatusCode::kProtocolError);
    std::uint32_t got = std::uint32_t(wanted);
    if (!m_usb.ReadData(m_index, m_reply, &got)) {
        qCDebug(lcLink, "USB read after command %02x failed", frame[0]);
        return Status(StatusCode::kIoError);
    }
    if (delivered) *delivered = got;
    // A logger sends its whole reply whatever was asked, so more than asked is normal (the
    // first summary read of a kind-4 logger asks 42 bytes and gets 57). Less would leave the
    // bytes of an earlier reply in the buffer to be taken for this one.
    if (got < wanted) {
        qCDebug(lcLink, "USB reply to command %02x: %u bytes where %u were asked for", frame[0],
                got, unsigned(wanted));
        return Status(StatusCode::kProtocolError);
    }
    qCDebug(lcLink, "USB command %02x %02x: %u bytes out, %u back", frame[0], frame[1], sent, got);
    return Status::Ok();
}

Status CUsbPort::ReadSummary(int stop, int kind) {
    const std::uint8_t* frame = stop == 1 ? wire::kUsbSummaryStop : wire::kUsbSummary;
    if (const Status sent = Transaction(frame, 7, KindInfo(kind).summary.usbBodyLength); !sent)
        return sent;
    if (std::memcmp(m_reply, frame, 7) != 0) {
        qCDebug(lcLink) << "USB summary reply does not echo its command";
        return Status(StatusCode::kProtocolError);
    }
    return Status::Ok();
}

Status CUsbPort::ReadStatus(int& runState, int& batteryLevel) {
    if (const Status open = Open(); !open) return open;
    if (const Status sent = Transaction(wire::kUsbStatus, 7, 0); !sent) return sent;
    if (std::memcmp(m_reply, wire::kUsbStatus, 5) != 0) return Status(StatusCode::kProtocolError);
    runState = m_reply[wire::kUsbStatusRunState];
    batteryLevel = m_reply[wire::kUsbStatusBattery];
    return Status::Ok();
}

Status CUsbPort::ReadBlock(unsigned address, int count, float* values) {
    if (count < 0 || count > kReplySize - 7) return Status(StatusCode::kProtocolError);
    std::uint8_t frame[7];
    std::memcpy(frame, wire::kUsbBlockHead, 4);
    wire::PutBE16(frame + 4, std::uint16_t(address));
    frame[6] = std::uint8_t(count);
    if (const Status sent = Transaction(frame, 7, count); !sent) return sent;
    // A reply that echoes another command or address is a late answer to an earlier request:
    // taking it would put its readings in the wrong places.
    if (std::memcmp(m_reply, frame, 7) != 0) {
        qCDebug(lcLink, "USB block reply echoes %02x %02x%02x, not the address %04x asked for",
                m_reply[0], m_reply[4], m_reply[5], address & 0xFFFF);
        return Status(StatusCode::kProtocolError);
    }
    for (int i = 0; i < count / 2; ++i)
        values[i] = wire::DecodeValue(m_reply[7 + 2 * i], m_reply[8 + 2 * i]);
    return Status::Ok();
}

Status CUsbPort::WriteSettings(const std::uint8_t* record, int n) {
    if (n < 7 || n > 64) return Status(StatusCode::kProtocolError);
    if (const Status open = Open(); !open) return open;
    std::uint8_t frame[64] = {};
    std::memcpy(frame, record, std::size_t(n));
    std::memcpy(frame, wire::kUsbSettingsHead, 7);
    if (const Status sent = Transaction(frame, std::uint32_t(n), 0); !sent) return sent;
    // The logger echoes the record; its last two bytes are not compared.
    if (std::memcmp(m_reply, frame, std::size_t(n - 2)) != 0) {
        qCDebug(lcLink) << "USB settings write: the echo differs from the record";
        return Status(StatusCode::kProtocolError);
    }
    return Status::Ok();
}

Status CUsbPort::WriteDescription(const std::uint8_t* text, int m) {
    if (m < 0 || m > kMaxCommandPayload) return Status(StatusCode::kProtocolError);
    if (const Status open = Open(); !open) return open;
    std::uint8_t frame[64] = {};
    std::memcpy(frame, wire::kUsbDescriptionWrite, 7);
    std::memcpy(frame + 7, text, std::size_t(m));
    std::uint32_t length = std::uint32_t(m + 7);
    // The logger does not answer a description write.
    if (!m_usb.WriteData(m_index, frame, &length)) return Status(StatusCode::kIoError);
    return Status::Ok();
}

Status CUsbPort::ReadDescription(std::uint8_t* dest, int m) {
    if (m < 0 || m > kMaxCommandPayload) return Status(StatusCode::kProtocolError);
    std::uint32_t delivered = 0;
    for (const int body : {0, m}) {
        if (const Status sent = Transaction(wire::kUsbDescriptionRead, 7, body, &delivered); !sent)
            return sent;
        if (std::memcmp(m_reply, wire::kUsbDescriptionRead, 7) != 0)
            return Status(StatusCode::kProtocolError);
    }
    // Only the description's length is checked: more than the text asked for is not this
    // logger's description.
    if (delivered > std::uint32_t(7 + m)) {
        qCDebug(lcLink, "USB description reply of %u bytes where %d were asked for", delivered,
                7 + m);
        return Status(StatusCode::kProtocolError);
    }
    std::memcpy(dest, m_reply + 7, std::size_t(m));
    return Status::Ok();
}
