#include "sim_protocol.h"

#include <algorithm>
#include <cstring>

#include "link/wire.h"

QString SimRefusal(const SimSummary& s, SimLine line) {
    if (s.kind == kKindNone)
        return QStringLiteral("the identity %1 names no logger kind")
            .arg(QString::fromLatin1(s.identity));
    if (line == SimLine::kSerial && s.kind == kKindTemp)
        return QStringLiteral("a kind-1 logger has no serial line");
    if (line == SimLine::kUsb && s.count > SimCapacity(s.kind))
        return QStringLiteral(
                   "a kind-%1 logger addresses at most %2 readings over USB; the recording "
                   "holds %3")
            .arg(s.kind)
            .arg(SimCapacity(s.kind))
            .arg(s.count);
    if (s.kind == kKindTempShort && s.intervalMinutes > 255)
        return QStringLiteral("a kind-2 logger keeps intervals of at most 255 minutes");
    return QString();
}

namespace {

bool Same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

void PutStamp(std::uint8_t* p, time64 t) {
    LocalFields f;
    if (t == 0 || !BreakDownLocalTime(t, f)) {
        std::memset(p, 0, 6);
        return;
    }
    wire::EncodeStamp(p, f);
}

void PutClock(std::uint8_t* p, time64 t) {
    LocalFields f;
    if (!BreakDownLocalTime(t, f)) {
        std::memset(p, 0, 7);
        return;
    }
    wire::EncodeClock(p, f);
}

// A clock field of a record: second, minute, hour, day, month, year % 100, century.
bool GetClock(const std::uint8_t* p, time64& t) {
    LocalFields f;
    if (!wire::DecodeClock(p, f)) return false;
    t = MakeLocalTime(f);
    return true;
}

// Lays the summary body out at the USB reply's positions; the serial frame has every field
// one position further on (shift 1) and little-endian numbers.
void PutSummary(std::uint8_t* frame, int shift, bool bigEndian, const SimSummary& s,
                std::uint16_t countField) {
    std::uint8_t* f = frame + shift;
    auto put = [&](int pos, int v) {
        if (bigEndian)
            wire::PutBE16(f + pos, std::uint16_t(v));
        else
            wire::PutLE16(f + pos, std::uint16_t(v));
    };
    std::memcpy(f + 7, s.identity.constData(),
                std::size_t(std::min<qsizetype>(s.identity.size(), kSimIdentityLength)));
    PutStamp(f + 19, s.start);
    switch (s.kind) {
        case kKindTempShort:
            f[25] = std::uint8_t(s.intervalMinutes);
            PutStamp(f + 27, s.stop);
            put(33, s.tempMax);
            put(35, s.tempMin);
            put(37, s.tempAvg);
            put(39, countField);
            break;
        case kKindTemp:
            put(25, s.intervalMinutes);
            put(27, wire::SignMagnitude(s.tempUpper));
            put(29, wire::SignMagnitude(s.tempLower));
            PutStamp(f + 32, s.stop);
            put(38, s.tempMax);
            put(40, s.tempMin);
            put(42, s.tempAvg);
            put(44, countField);
            break;
        case kKindTempLimits:
        case kKindTempHumi: {
            PutStamp(f + 26, s.stop);
            put(32, s.intervalMinutes);
            put(34, s.tempUpper);
            put(36, s.tempLower);
            int pos = 38;
            if (s.kind == kKindTempHumi) {
                put(38, s.humiUpper);
                put(40, s.humiLower);
                pos = 42;
            }
            put(pos, s.tempMax);
            put(pos + 2, s.tempMin);
            put(pos + 4, s.tempAvg);
            if (s.kind == kKindTempHumi) {
                put(48, s.humiMax);
                put(50, s.humiMin);
                put(52, s.humiAvg);
            }
            put(pos + (s.kind == kKindTempHumi ? 12 : 6), countField);
            break;
        }
        default:
            break;
    }
}

// The new mission a configuration record carries (frame positions; kinds 3 and 4 share the
// layout on both lines, kind 1 has its own). now is the computer's clock at the write.
SimMission MissionFromRecord(const std::uint8_t* f, std::size_t length, int kind, bool bigEndian,
                             time64& now, bool& nowValid) {
    auto get = [&](std::size_t pos) -> std::int16_t {
        return std::int16_t(bigEndian ? wire::GetBE16(f + pos) : wire::GetLE16(f + pos));
    };
    auto signMagnitude = [&](std::size_t pos) -> std::int16_t {
        const int magnitude = (f[pos] & 0x7F) << 8 | f[pos + 1];
        return std::int16_t(f[pos] & 0x80 ? -magnitude : magnitude);
    };
    SimMission m;
    time64 start = 0;
    const bool startValid = GetClock(f + 18, start);
    if (kind == kKindTemp) {
        m.intervalMinutes = std::uint16_t(get(25));
        m.tempUpper = signMagnitude(27);
        m.tempLower = signMagnitude(29);
        nowValid = GetClock(f + 31, now);
    } else {
        nowValid = GetClock(f + 25, now);
        m.intervalMinutes = std::uint16_t(get(32));
        m.tempUpper = get(34);
        m.tempLower = get(36);
        if (kind == kKindTempHumi && length >= 42) {
            m.humiUpper = get(38);
            m.humiLower = get(40);
        }
    }
    m.intervalMinutes = std::max(m.intervalMinutes, 1);
    // A start the logger cannot read is taken as "at once".
    m.start = startValid ? start : (nowValid ? now : 0);
    return m;
}

void Configure(SimLogger& logger, const std::uint8_t* frame, std::size_t length, bool bigEndian) {
    time64 now = 0;
    bool nowValid = false;
    SimMission m = MissionFromRecord(frame, length, logger.Kind(), bigEndian, now, nowValid);
    // A logger takes the computer's time along with a new mission.
    if (nowValid) logger.SetClock(now);
    if (m.start == 0) m.start = logger.Clock();
    logger.StartMission(m);
}

constexpr std::uint8_t kUsbSummary[7] = {0xC3, 's', 'u', 'm', 0, 0, 0};
constexpr std::uint8_t kUsbSummaryStop[7] = {0xC3, 's', 'u', 'm', 'S', 'T', 0};
constexpr std::uint8_t kUsbStatus[7] = {0xC6, 'B', 'A', 'T', 0, 0, 0};
constexpr std::uint8_t kUsbBlock[4] = {0xC2, 'R', '4', 0xA2};
constexpr std::uint8_t kUsbSettings[7] = {0xC5, 0xBA, 0x51, 0x17, 0, 0, 0};
constexpr std::uint8_t kUsbDescriptionWrite[7] = {0xCA, 'D', 'E', 'S', 0, 0, 0};
constexpr std::uint8_t kUsbDescriptionRead[7] = {0xC9, 'D', 'E', 'S', 0, 0, 0};
constexpr std::size_t kUsbClockRecordLength = 26;

std::size_t UsbSummaryBodyLength(int kind) {
    if (kind == kKindTempHumi) return 50;
    if (kind == kKindTemp || kind == kKindTempLimits) return 40;
    return 35;
}

}  // namespace

SimUsbReply AnswerUsbFrame(SimLogger& logger, const std::uint8_t* f, std::size_t n) {
    SimUsbReply r;
    if (n < 7) return r;
    auto echo = [&](std::size_t bodyLength) {
        r.bytes.assign(7 + bodyLength, 0);
        std::memcpy(r.bytes.data(), f, 7);
    };
    if (Same(f, kUsbSummary, 7) || Same(f, kUsbSummaryStop, 7)) {
        if (f[4] == 'S') logger.Stop();
        const SimSummary s = logger.Summary();
        echo(UsbSummaryBodyLength(s.kind));
        PutSummary(r.bytes.data(), 0, true, s, std::uint16_t(s.count * logger.ReadingBytes()));
    } else if (Same(f, kUsbStatus, 7)) {
        echo(0);
        r.bytes[5] = std::uint8_t(logger.RunState());
        r.bytes[6] = std::uint8_t(logger.Battery());
    } else if (Same(f, kUsbBlock, 4)) {
        const std::size_t count = f[6];
        echo(count);
        logger.ReadMemory(std::uint32_t(f[4] << 8 | f[5]), count, true, r.bytes.data() + 7);
        r.block = true;
    } else if (Same(f, kUsbSettings, 7)) {
        const int kind = logger.Kind();
        if (n == kUsbClockRecordLength) {
            time64 t = 0;
            if (GetClock(f + 18, t)) logger.SetClock(t);
        } else if (n >= 40 &&
                   (kind == kKindTemp || kind == kKindTempLimits || kind == kKindTempHumi)) {
            Configure(logger, f, n, true);
        }
        r.bytes.assign(f, f + n);
    } else if (Same(f, kUsbDescriptionWrite, 7)) {
        logger.SetDescription(
            QByteArray(reinterpret_cast<const char*>(f + 7),
                       qsizetype(std::min<std::size_t>(n - 7, kSimDescriptionLength))));
    } else if (Same(f, kUsbDescriptionRead, 7)) {
        echo(kSimDescriptionLength);
        const QByteArray d = logger.Description();
        std::memcpy(r.bytes.data() + 7, d.constData(), std::size_t(d.size()));
    }
    return r;
}

std::vector<std::uint8_t> SerialFrame(const std::uint8_t* head, const std::uint8_t* sub,
                                      const std::uint8_t* payload, std::size_t length) {
    std::vector<std::uint8_t> f(wire::kFrameHeaderLength + length + 2, 0);
    std::memcpy(f.data(), head, 4);
    std::memcpy(f.data() + 4, sub, 3);
    f[7] = std::uint8_t(length);
    if (length) std::memcpy(f.data() + 8, payload, length);
    const std::size_t n = wire::kFrameHeaderLength + length;
    wire::PutLE16(f.data() + n, std::uint16_t(wire::Checksum(f.data(), n)));
    return f;
}

namespace {

constexpr std::uint8_t kSubNone[3] = {0, 0, 0};
constexpr std::uint8_t kSubSummaryStop[3] = {'S', 'T', 0};
constexpr std::uint8_t kSubDescriptionRead[3] = {0xBA, 0x6A, 0x5A};
constexpr std::uint8_t kSubConfiguration[3] = {0xCB, 0x00, 0x00};
constexpr std::uint8_t kSubDescriptionWrite[3] = {0xBC, 0x6C, 0x7C};
constexpr std::uint8_t kDataRequestStream = 0xFF;
constexpr std::size_t kSerialConfigurationPayload = 35;

const std::uint8_t* const kCommandHeads[] = {
    wire::kHeadSummary,       wire::kHeadData,  wire::kHeadDescription,
    wire::kHeadConfiguration, wire::kHeadClock, wire::kHeadDescriptionWrite,
};

bool IsCommandHead(const std::uint8_t* p) {
    for (const std::uint8_t* head : kCommandHeads)
        if (Same(p, head, 4)) return true;
    return false;
}

}  // namespace

SimSerialSession::SimSerialSession(SimLogger& logger, const SimFaults& faults)
    : m_logger(logger), m_faults(faults), m_kind(logger.Kind()) {}

int SimSerialSession::PayloadLength(const std::uint8_t* h) const {
    const std::uint8_t* sub = h + 4;
    const bool threeFour = m_kind == kKindTempLimits || m_kind == kKindTempHumi;
    if (Same(h, wire::kHeadSummary, 4))
        return Same(sub, kSubNone, 3) || Same(sub, kSubSummaryStop, 3) ? 0 : -1;
    if (Same(h, wire::kHeadData, 4)) return 0;
    if (Same(h, wire::kHeadDescription, 4)) return Same(sub, kSubDescriptionRead, 3) ? 0 : -1;
    if (Same(h, wire::kHeadConfiguration, 4)) {
        if (!Same(sub, kSubConfiguration, 3)) return -1;
        return threeFour ? int(kSerialConfigurationPayload) : 0;
    }
    if (Same(h, wire::kHeadDescriptionWrite, 4))
        return Same(sub, kSubDescriptionWrite, 3) ? kSimDescriptionLength : -1;
    if (Same(h, wire::kHeadClock, 4)) {
        if (Same(sub, wire::kClockStop, 3)) return 10;
        // The computer's clock; kinds 3 and 4 put three zero bytes before it.
        if (Same(sub, wire::kClockSet, 3) || Same(sub, wire::kClockPoll, 3))
            return threeFour ? 10 : 7;
    }
    return -1;
}

void SimSerialSession::Receive(const std::uint8_t* bytes, std::size_t count) {
    if (m_faults.silent) return;
    m_input.insert(m_input.end(), bytes, bytes + count);
    for (;;) {
        std::size_t i = 0;
        while (i + 3 < m_input.size() && !IsCommandHead(m_input.data() + i)) ++i;
        if (i + 3 >= m_input.size()) {
            // No head: keep the last bytes, a head may be arriving in pieces.
            if (m_input.size() > 3) m_input.erase(m_input.begin(), m_input.end() - 3);
            return;
        }
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(i));
        if (m_input.size() < 7) return;
        const int payload = PayloadLength(m_input.data());
        if (payload < 0) {
            m_input.erase(m_input.begin());
            continue;
        }
        const std::size_t length = 7 + std::size_t(payload);
        if (m_input.size() < length) return;
        const std::vector<std::uint8_t> frame(m_input.begin(),
                                              m_input.begin() + std::ptrdiff_t(length));
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(length));
        Handle(frame.data(), frame.size());
    }
}

void SimSerialSession::Handle(const std::uint8_t* f, std::size_t length) {
    const std::uint8_t* sub = f + 4;
    if (Same(f, wire::kHeadSummary, 4)) {
        if (Same(sub, kSubSummaryStop, 3)) m_logger.Stop();
        // A summary begins every download, which then asks for the readings from 0.
        m_streaming = false;
        m_streamNext = 0;
        Queue(SummaryFrame(sub));
    } else if (Same(f, wire::kHeadData, 4)) {
        // Code 0x20 only tells the logger that the program keeps up; the stream runs on.
        if (f[6] != kDataRequestStream) return;
        // The address field has 16 bits: the real address is the one with those bits that
        // lies closest behind what the stream has reached.
        const std::uint64_t low = std::uint64_t(f[4] | f[5] << 8);
        std::uint64_t address = low;
        if (m_streamNext > low) address = low + (m_streamNext - low) / 0x10000 * 0x10000;
        address -= address % std::uint64_t(m_logger.ReadingBytes());
        m_streamNext = address;
        m_streaming = true;
    } else if (Same(f, wire::kHeadDescription, 4)) {
        Queue(DescriptionFrame());
    } else if (Same(f, wire::kHeadConfiguration, 4)) {
        if (length < 7 + kSerialConfigurationPayload) return;  // kinds without a mission
        Configure(m_logger, f, length, false);
        std::uint8_t payload[52] = {};
        std::memcpy(payload, f + 7, kSerialConfigurationPayload);
        Queue(SerialFrame(wire::kHeadConfiguration, kSubConfiguration, payload,
                          m_kind == kKindTempHumi ? 52 : 42));
    } else if (Same(f, wire::kHeadDescriptionWrite, 4)) {
        m_logger.SetDescription(
            QByteArray(reinterpret_cast<const char*>(f + 7), kSimDescriptionLength));
        Queue(DescriptionFrame());
    } else if (Same(f, wire::kHeadClock, 4)) {
        if (Same(sub, wire::kClockStop, 3)) {
            m_logger.Stop();
        } else if (Same(sub, wire::kClockSet, 3)) {
            time64 t = 0;
            if (GetClock(f + length - 7, t)) m_logger.SetClock(t);
        }
        Queue(ClockFrame(sub));
    }
}

std::vector<std::uint8_t> SimSerialSession::SummaryFrame(const std::uint8_t* sub) const {
    const SimSummary s = m_logger.Summary();
    const std::size_t length = s.kind == kKindTempHumi ? 51 : s.kind == kKindTempLimits ? 41 : 35;
    std::vector<std::uint8_t> f(wire::kFrameHeaderLength + length, 0);
    PutSummary(f.data(), 1, false, s, std::uint16_t(std::min(s.count, 0xFFFF)));
    f[7 + length] = std::uint8_t(s.StatusCode());
    return SerialFrame(wire::kHeadSummary, sub, f.data() + 8, length);
}

std::vector<std::uint8_t> SimSerialSession::ClockFrame(const std::uint8_t* sub) const {
    const SimSummary s = m_logger.Summary();
    const time64 clock = m_logger.Clock();
    std::uint8_t payload[11] = {};
    if (m_kind == kKindTempShort) {
        payload[0] = std::uint8_t(s.StatusCode());
        PutClock(payload + 1, clock);
        return SerialFrame(wire::kHeadClock, sub, payload, 8);
    }
    PutClock(payload + 2, clock);
    payload[9] = std::uint8_t(s.runState);
    payload[10] = std::uint8_t(s.battery);
    return SerialFrame(wire::kHeadClock, sub, payload, 11);
}

std::vector<std::uint8_t> SimSerialSession::DescriptionFrame() const {
    const QByteArray d = m_logger.Description();
    return SerialFrame(wire::kHeadDescription, kSubDescriptionRead,
                       reinterpret_cast<const std::uint8_t*>(d.constData()), std::size_t(d.size()));
}

void SimSerialSession::Queue(std::vector<std::uint8_t> frame, int readings) {
    if (m_faults.badChecksum) {
        std::uint8_t* field = frame.data() + frame.size() - 2;
        wire::PutLE16(field, std::uint16_t(wire::GetLE16(field) + 1));
    }
    Output out;
    out.readings = readings;
    // Junk never holds FF, the first byte of every head.
    for (int i = 0; i < m_faults.junkBytes; ++i) {
        m_junkSeed = m_junkSeed * 1103515245u + 12345u;
        out.bytes.push_back(std::uint8_t((m_junkSeed >> 16) % 0xFF));
    }
    out.bytes.insert(out.bytes.end(), frame.begin(), frame.end());
    m_replies.push_back(std::move(out));
}

bool SimSerialSession::Next(Output& out) {
    if (m_replies.empty() && m_streaming) {
        const int bytesPerReading = m_logger.ReadingBytes();
        const std::uint64_t end = std::uint64_t(m_logger.Count()) * std::uint64_t(bytesPerReading);
        if (m_streamNext >= end) {
            m_streaming = false;
        } else {
            // 16 temperatures for kind 2; 32 temperatures or 16 pairs for kinds 3 and 4. The last
            // frame is filled up with zero values.
            const std::size_t length = m_kind == kKindTempShort ? 32 : 64;
            std::uint8_t payload[64];
            m_logger.ReadMemory(std::uint32_t(m_streamNext), length, false, payload);
            const std::uint8_t sub[3] = {std::uint8_t(m_streamNext),
                                         std::uint8_t(m_streamNext >> 8), 0};
            const std::uint64_t carried = std::min<std::uint64_t>(length, end - m_streamNext);
            m_streamNext += length;
            Queue(SerialFrame(wire::kHeadData, sub, payload, length),
                  int(carried / std::uint64_t(bytesPerReading)));
        }
    }
    if (m_replies.empty()) return false;
    out = std::move(m_replies.front());
    m_replies.pop_front();
    return true;
}
