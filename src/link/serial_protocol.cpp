// The serial side of the logger link: command senders, the port check and the stream parser.
#include <sys/stat.h>

#include <QByteArray>
#include <QMetaObject>
#include <algorithm>
#include <cstring>

#include "link/decoding.h"
#include "link/logger_link.h"
#include "link/presence.h"
#include "link/records.h"
#include "link/wire.h"
#include "platform/codepage.h"
#include "platform/sim_dir.h"
#include "texts/texts.h"

namespace {

constexpr std::uint8_t kSummaryRequest[7] = {0xFF, 0xCF, 0xBF, 0x5F, 0, 0, 0};
constexpr std::uint8_t kSummaryStopRequest[7] = {0xFF, 0xCF, 0xBF, 0x5F, 'S', 'T', 0};
constexpr std::uint8_t kDescriptionRead[7] = {0xFF, 0xCA, 0x7A, 0xEA, 0xBA, 0x6A, 0x5A};
constexpr std::uint8_t kConfigurationHead[7] = {0xFF, 0xBB, 0x5B, 0x7B, 0xCB, 0x00, 0x00};
constexpr std::uint8_t kStopHead[7] = {0xFF, 0xBD, 0x5D, 0x7D, 0x8D, 0x9D, 0x6D};
constexpr std::uint8_t kDescriptionWriteHead[7] = {0xFF, 0x5C, 0x7C, 0xEC, 0xBC, 0x6C, 0x7C};
constexpr std::uint8_t kSetClockHead[7] = {0xFF, 0xBD, 0x5D, 0x7D, 0x00, 0x00, 0x00};
constexpr std::uint8_t kStatusPollHead[7] = {0xFF, 0xBD, 0x5D, 0x7D, 0x7D, 0xBD, 0x5D};

constexpr int kAnswered = 0x100;

bool StartsWith(const std::uint8_t* p, const std::uint8_t* head, int n) {
    return std::memcmp(p, head, std::size_t(n)) == 0;
}

bool IsReplyHead(const std::uint8_t* p) {
    for (const std::uint8_t* head :
         {wire::kHeadSummary, wire::kHeadData, wire::kHeadClock, wire::kHeadUnused,
          wire::kHeadDescription, wire::kHeadConfiguration}) {
        if (StartsWith(p, head, 4)) return true;
    }
    return false;
}

}  // namespace

int CLoggerLink::SendFrame(int code, const std::uint8_t* frame, int length) {
    m_pendingCommand = code;
    m_events.PostToMain(WM_LOGGER_COMMAND_SENT, 0, 4);
    if (!CheckPort()) return -1;
    return m_comPort.Write(frame, length);
}

int CLoggerLink::SendSummaryRequest(int stop) {
    m_savedSummaryStop = stop;
    return SendFrame(1, stop == 1 ? kSummaryStopRequest : kSummaryRequest, 7);
}

int CLoggerLink::SendDataRequest(unsigned address, int code) {
    m_savedDataAddress = address;
    m_savedDataCode = code;
    const std::uint8_t frame[7] = {0xFF,
                                   0x5E,
                                   0xBE,
                                   0x6E,
                                   std::uint8_t(address),
                                   std::uint8_t(address >> 8),
                                   std::uint8_t(code)};
    return SendFrame(2, frame, 7);
}

int CLoggerLink::SendDescriptionRead() {
    return SendFrame(4, kDescriptionRead, 7);
}

int CLoggerLink::SendConfiguration(int kind, const std::uint8_t* record, int n) {
    n = std::clamp(n, 0, 57);
    if (record != m_savedConfigBytes && n > 0)
        std::memmove(m_savedConfigBytes, record, std::size_t(n));
    m_savedConfigLength = n;
    m_savedConfigKind = kind;
    std::uint8_t frame[64] = {};
    std::memcpy(frame, kConfigurationHead, 7);
    if (n > 0) std::memcpy(frame + 7, m_savedConfigBytes, std::size_t(n));
    return SendFrame(5, frame, n + 7);
}

int CLoggerLink::SendStop(int kind) {
    m_savedStopKind = kind;
    std::uint8_t frame[17] = {};  // the ten payload bytes carry nothing the logger reads
    std::memcpy(frame, kStopHead, 7);
    return SendFrame(6, frame, 17);
}

int CLoggerLink::SendDescriptionWrite(const std::uint8_t* bytes, int n) {
    n = std::clamp(n, 0, 57);
    if (bytes != m_savedDescriptionBytes && n > 0)
        std::memmove(m_savedDescriptionBytes, bytes, std::size_t(n));
    m_savedDescriptionLength = n;
    std::uint8_t frame[64] = {};
    std::memcpy(frame, kDescriptionWriteHead, 7);
    if (n > 0) std::memcpy(frame + 7, m_savedDescriptionBytes, std::size_t(n));
    return SendFrame(7, frame, n + 7);
}

int CLoggerLink::SendSetClock() {
    // Only kind-2 and kind-3 loggers take their clock this way; for others nothing is sent.
    const int kind = m_recording.m_kind;
    std::vector<std::uint8_t> payload;
    if (kind == kKindTempShort || kind == kKindTempLimits)
        payload = SerialClockPayload(kind, m_now());
    std::uint8_t frame[17] = {};
    std::memcpy(frame, kSetClockHead, 7);
    std::copy(payload.begin(), payload.end(), frame + 7);
    m_pendingCommand = 8;
    m_events.PostToMain(WM_LOGGER_COMMAND_SENT, 0, 4);
    if (!CheckPort()) return -1;
    if (payload.empty()) return 0;
    return m_comPort.Write(frame, int(7 + payload.size()));
}

int CLoggerLink::SendStatusPoll() {
    // Leaves the pending command alone and posts nothing: the answer clears the pending code.
    const std::vector<std::uint8_t> payload = SerialClockPayload(m_recording.m_kind, m_now());
    if (payload.empty()) return 0;
    std::uint8_t frame[17] = {};
    std::memcpy(frame, kStatusPollHead, 7);
    std::copy(payload.begin(), payload.end(), frame + 7);
    return m_comPort.Write(frame, int(7 + payload.size()));
}

bool CLoggerLink::CheckPort() {
    struct stat st;
    if (m_comPortNumber > 0 &&
        ::stat(SerialDevicePath(m_comPortNumber).toLocal8Bit().constData(), &st) == 0)
        return true;
    g_serialPresent = 0;
    m_comPortNumber = -m_comPortNumber;
    m_linkLostText = LoadText(4);
    m_events.PostToMain(WM_LOGGER_PORT_LOST, 0, 0);
    return false;
}

void CLoggerLink::DropFront(int count) {
    std::memmove(g_rxBuffer, g_rxBuffer + count, std::size_t(g_rxLength - count));
    g_rxLength -= count;
}

bool CLoggerLink::ParseReceived() {
    m_open = true;
    int need = 7;
    bool result = false;
    for (;;) {
        if (g_rxLength < need) break;

        int i = 0;
        bool found = false;
        for (; i + 3 < g_rxLength; ++i) {
            if (IsReplyHead(g_rxBuffer + i)) {
                found = true;
                break;
            }
        }
        if (!found) i = std::max(g_rxLength - 3, 0);
        if (i > 0) DropFront(i);
        if (!found || g_rxLength <= 10 || g_rxLength < g_rxBuffer[7] + 10) break;

        std::uint8_t* frame = g_rxBuffer;
        const int length = frame[7];
        const auto good = [&] {
            need = length + 8;
            return wire::FrameChecksumGood(frame);
        };
        if (StartsWith(frame, kSummaryRequest, 7) || StartsWith(frame, kSummaryStopRequest, 7)) {
            if (good()) {
                if (m_pendingCommand == 1) m_pendingCommand = 1 + kAnswered;
                if (DecodeSerialSummary(m_recording, frame, m_downloadMode, m_events)) {
                    result = true;
                    m_recording.m_shownCount = 0;
                    m_recording.m_rxCounter = 0;
                    if (m_downloadMode == 2) {
                        m_downloadRetries = 5;
                        SendDataRequest(0, 0xFF);
                    }
                }
            }
        } else if (StartsWith(frame, wire::kHeadData, 4)) {
            if (good() && (length == 32 || length == 64)) HandleDataFrame(frame);
        } else if (StartsWith(frame, wire::kHeadClock, 4)) {
            if (good() && (length == 8 || length == 11)) HandleClockFrame(frame);
        } else if (StartsWith(frame, kDescriptionRead, 7)) {
            if (good() && length == 50) HandleDescriptionFrame(frame);
        } else if (StartsWith(frame, kConfigurationHead, 7)) {
            if (good() && (length == 42 || length == 52) && m_pendingCommand == 5)
                m_pendingCommand = 5 + kAnswered;
        }
        frame[0] = 0;  // the next search passes this frame
    }
    if (m_pendingCommand & kAnswered) m_events.PostToMain(WM_LOGGER_COMMAND_DONE, 0, 0);
    return result;
}

void CLoggerLink::HandleDataFrame(const std::uint8_t* frame) {
    CRecording& r = m_recording;
    const int length = frame[7];
    const int readings = SerialFrameReadings(r.m_kind, length);
    if (readings == 0) return;
    const bool pairs = length == 64 && r.m_kind == kKindTempHumi;
    if (m_pendingCommand == 2) m_pendingCommand = 2 + kAnswered;
    m_downloadRetries = 5;

    // The address field has 16 bits, so positions beyond 64 KiB compare by their low bits.
    const unsigned address = wire::GetLE16(frame + 4);
    const unsigned expected = unsigned(r.m_shownCount) * (pairs ? 4u : 2u);
    if (address != (expected & 0xFFFF)) {
        m_downloadRetries = 3;
        return;
    }
    r.m_dataState |= kDataReadings;
    const std::uint8_t* p = frame + wire::kFrameHeaderLength;
    for (int k = 0; k < readings; ++k) {
        const int at = r.m_shownCount;
        if (pairs) {
            if (at < kMaxReadings) {
                r.m_temps[at] = wire::DecodeValue(p[4 * k + 1], p[4 * k]);
                r.m_humis[at] = wire::DecodeValue(p[4 * k + 3], p[4 * k + 2]);
            }
            r.m_shownCount += 1;
            r.m_rxCounter += 2;
        } else {
            if (at < kMaxReadings) r.m_temps[at] = wire::DecodeValue(p[2 * k + 1], p[2 * k]);
            r.m_shownCount += 1;
            r.m_rxCounter += 1;
        }
    }
    if (r.m_shownCount > r.m_count) r.m_shownCount = r.m_count;
    m_downloadRetries = 5;
}

void CLoggerLink::HandleClockFrame(const std::uint8_t* frame) {
    CRecording& r = m_recording;
    const int length = frame[7];
    const std::uint8_t* sub = frame + 4;
    LocalFields f;
    auto postClock = [this] {
        m_events.PostToMain(WM_LOGGER_CLOCK, 1, 0);
        m_events.PostToConfig(WM_LOGGER_CLOCK, 1, 0);
    };
    if (length == 8) {
        if (!wire::DecodeClock(frame + 9, f)) return;
        const time64 t = MakeLocalTime(f);
        if (StartsWith(sub, wire::kClockSet, 3)) {
            if (m_now() - t < 5) {
                r.m_loggerCode = frame[8];
                if (m_pendingCommand == 8) m_pendingCommand = 8 + kAnswered;
            }
        } else if (StartsWith(sub, wire::kClockPoll, 3)) {
            m_pendingCommand = 0;
            r.m_loggerClock = t;
            postClock();
        }
        return;
    }

    // Kinds 3 and 4 report run state and battery with every clock reply.
    r.m_runState = frame[17];
    r.m_batteryLevel = frame[18];
    r.m_statusValid = true;
    const bool valid = wire::DecodeClock(frame + 10, f);
    const time64 t = valid ? MakeLocalTime(f) : MakeLocalTime(LocalFields{1980, 1, 1, 0, 0, 0});
    if (valid) r.m_loggerCode = frame[17];
    if (StartsWith(sub, wire::kClockSet, 3)) {
        if (valid && m_now() - t < 5 && m_pendingCommand == 8) m_pendingCommand = 8 + kAnswered;
    } else if (StartsWith(sub, wire::kClockPoll, 3)) {
        m_pendingCommand = 0;
        r.m_loggerClock = t;
        r.m_present |= kPresentLoggerClock;
        postClock();
    } else if (StartsWith(sub, wire::kClockStop, 3)) {
        m_pendingCommand = m_pendingCommand == 6 ? 6 + kAnswered : 0;
    }
}

void CLoggerLink::HandleDescriptionFrame(const std::uint8_t* frame) {
    CRecording& r = m_recording;
    r.m_description = FromCodePage936(reinterpret_cast<const char*>(frame + 8), 50);
    r.m_present |= kPresentDescription;
    r.m_descriptionRead = true;
    if (m_pendingCommand == 4) m_pendingCommand = 4 + kAnswered;
    if (m_pendingCommand == 7) m_pendingCommand = 7 + kAnswered;
}

void CLoggerLink::OnReceived(const std::uint8_t* bytes, int count) {
    if (count > 0 && g_rxLength + count <= kRxBufferSize) {
        std::memcpy(g_rxBuffer + g_rxLength, bytes, std::size_t(count));
        g_rxLength += count;
    }
    if (ParseReceived()) m_events.PostToMain(WM_LOGGER_SERIAL_SUMMARY, 1, 1);
}

void CLoggerLink::ReceiveCallback(void* value, const unsigned char* bytes, int count) {
    auto* link = static_cast<CLoggerLink*>(value);
    const QByteArray chunk(reinterpret_cast<const char*>(bytes), count);
    QMetaObject::invokeMethod(
        &link->m_windowThread,
        [link, chunk] {
            link->OnReceived(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                             int(chunk.size()));
        },
        Qt::QueuedConnection);
}
