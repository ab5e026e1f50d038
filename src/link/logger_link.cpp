#include "link/logger_link.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "link/decoding.h"
#include "link/presence.h"
#include "link/wire.h"

std::atomic<std::uint8_t> g_usbPresent{0};
std::atomic<std::uint8_t> g_serialPresent{0};

namespace {

constexpr std::uint8_t kSummaryFrame[7] = {0xC3, 's', 'u', 'm', 0, 0, 0};
constexpr std::uint8_t kSummaryStopFrame[7] = {0xC3, 's', 'u', 'm', 'S', 'T', 0};
constexpr std::uint8_t kStatusFrame[7] = {0xC6, 'B', 'A', 'T', 0, 0, 0};
constexpr std::uint8_t kSettingsHead[7] = {0xC5, 0xBA, 0x51, 0x17, 0, 0, 0};
constexpr std::uint8_t kDescriptionWriteHead[7] = {0xCA, 'D', 'E', 'S', 0, 0, 0};
constexpr std::uint8_t kDescriptionReadFrame[7] = {0xC9, 'D', 'E', 'S', 0, 0, 0};

int SummaryBodyLength(int kind) {
    if (kind == kKindTemp || kind == kKindTempLimits) return 40;
    if (kind == kKindTempHumi) return 50;
    return 35;
}

}  // namespace

CLoggerLink::CLoggerLink(CRecording& recording, Ch375Driver& usb, LinkEvents& events)
    : m_now([] { return time64(std::time(nullptr)); }),
      m_recording(recording),
      m_usb(usb),
      m_events(events) {}

CLoggerLink::~CLoggerLink() {
    m_comPort.Close();
}

bool CLoggerLink::OpenUsb() {
    if (m_open) {
        m_usb.CloseDevice(m_usbIndex);
        m_open = false;
    }
    m_usbHandle = m_usb.OpenDevice(m_usbIndex);
    if (m_usbHandle == kCh375InvalidHandle) return false;
    // The chip counts as reachable as soon as one of these answers.
    const bool answered = m_usb.ResetDevice(m_usbIndex) != 0 || m_usb.GetDrvVersion() != 0 ||
                          m_usb.GetUsbID(m_usbIndex) != 0 ||
                          m_usb.SetTimeoutEx(m_usbIndex, 1000, 1000, 1000, 1000);
    if (!answered) {
        m_usb.CloseDevice(m_usbIndex);
        m_open = false;
        return false;
    }
    m_open = true;
    return true;
}

bool CLoggerLink::UsbTransaction(const std::uint8_t* frame, std::uint32_t length, int bodyLength,
                                 std::uint32_t* delivered) {
    std::uint32_t sent = length;
    if (!m_usb.WriteData(m_usbIndex, frame, &sent)) return false;
    const std::uint64_t wanted = std::uint64_t(sent) + std::uint64_t(bodyLength);
    if (wanted > kUsbReplySize) return false;
    std::uint32_t got = std::uint32_t(wanted);
    if (!m_usb.ReadData(m_usbIndex, m_usbReply, &got)) return false;
    if (delivered) *delivered = got;
    return got <= wanted;
}

bool CLoggerLink::ReadSummary(int stop) {
    const std::uint8_t* frame = stop == 1 ? kSummaryStopFrame : kSummaryFrame;
    if (!UsbTransaction(frame, 7, SummaryBodyLength(m_recording.m_kind))) return false;
    if (std::memcmp(m_usbReply, frame, 7) != 0) return false;
    m_recording.m_id = QString::fromLatin1(reinterpret_cast<const char*>(m_usbReply + 7), 11);
    m_recording.m_kind = KindFromIdentity(m_recording.m_id);
    m_recording.m_present = kPresentId;
    m_recording.m_stopped = false;
    if (m_recording.m_kind == kKindNone) return false;
    return DecodeUsbSummary(m_recording, m_usbReply);
}

void CLoggerLink::ReadStatus(int& runState, int& batteryLevel) {
    if (!OpenUsb()) return;
    if (!UsbTransaction(kStatusFrame, 7, 0)) return;
    if (std::memcmp(m_usbReply, kStatusFrame, 5) != 0) return;
    runState = m_usbReply[5];
    batteryLevel = m_usbReply[6];
}

bool CLoggerLink::ReadBlock(unsigned address, int count, float* values) {
    if (count < 0 || count > kUsbReplySize - 7) return false;
    const std::uint8_t frame[7] = {0xC2,
                                   'R',
                                   '4',
                                   0xA2,
                                   std::uint8_t(address >> 8),
                                   std::uint8_t(address),
                                   std::uint8_t(count)};
    if (!UsbTransaction(frame, 7, count)) return false;
    for (int i = 0; i < count / 2; ++i)
        values[i] = wire::DecodeValue(m_usbReply[7 + 2 * i], m_usbReply[8 + 2 * i]);
    return true;
}

bool CLoggerLink::WriteSettings(const std::uint8_t* record, int n) {
    if (n < 7 || n > 64) return false;
    if (!OpenUsb()) return false;
    std::uint8_t frame[64] = {};
    std::memcpy(frame, record, std::size_t(n));
    std::memcpy(frame, kSettingsHead, 7);
    // The logger echoes the record; its last two bytes are not compared.
    if (!UsbTransaction(frame, std::uint32_t(n), 0)) return false;
    return std::memcmp(m_usbReply, frame, std::size_t(n - 2)) == 0;
}

void CLoggerLink::WriteDescription(const std::uint8_t* text, int m) {
    if (m < 0 || m > 57) return;
    if (!OpenUsb()) return;
    std::uint8_t frame[64] = {};
    std::memcpy(frame, kDescriptionWriteHead, 7);
    std::memcpy(frame + 7, text, std::size_t(m));
    std::uint32_t length = std::uint32_t(m + 7);
    m_usb.WriteData(m_usbIndex, frame, &length);
}

bool CLoggerLink::ReadDescription(std::uint8_t* dest, int m) {
    if (m < 0 || m > 57) return false;
    if (!UsbTransaction(kDescriptionReadFrame, 7, 0)) return false;
    if (std::memcmp(m_usbReply, kDescriptionReadFrame, 7) != 0) return false;
    if (!UsbTransaction(kDescriptionReadFrame, 7, m)) return false;
    if (std::memcmp(m_usbReply, kDescriptionReadFrame, 7) != 0) return false;
    std::memcpy(dest, m_usbReply + 7, std::size_t(m));
    return true;
}
