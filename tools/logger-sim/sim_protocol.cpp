/*
 * Plays a logger's side of its two command lines. Over USB, AnswerUsbFrame matches one written
 * frame against known 7-byte commands, reads or changes the SimLogger, and builds a single reply.
 * Over the serial line, SimSerialSession keeps received bytes in m_input: Receive cuts whole
 * commands out of them by head and payload length, Handle carries each out, and Queue adds reply
 * frames, with any requested faults, to m_replies. Next hands those replies out first and, once a
 * data request has set m_streaming, makes data frames from m_streamNext until the logger's count
 * is reached. Both lines share PutSummary and Configure, with a shift and a byte order choosing
 * the line.
 */
#include "sim_protocol.h"

#include <algorithm>
#include <cstring>

#include "link/wire.h"

// Checks run in order and the first failing one gives the reason. For example, an interval of 300
// minutes on a kind whose interval field is one byte is refused, because 300 > 255.
QString SimRefusal(const SimSummary& s, SimLine line) {
    if (s.kind == kKindNone)
        return QStringLiteral("the identity %1 names no logger kind")
            .arg(QString::fromLatin1(s.identity));
    if (line == SimLine::kSerial && !KindInfo(s.kind).serialLine)
        return QStringLiteral("a kind-%1 logger has no serial line").arg(s.kind);
    // Only the USB line checks capacity; the serial summary clamps its count to 0xFFFF, and serial
    // data addresses are widened again in Handle.
    if (line == SimLine::kUsb && s.count > SimCapacity(s.kind))
        return QStringLiteral(
                   "a kind-%1 logger addresses at most %2 readings over USB; the recording "
                   "holds %3")
            .arg(s.kind)
            .arg(SimCapacity(s.kind))
            .arg(s.count);
    if (KindInfo(s.kind).summary.intervalBytes == 1 && s.intervalMinutes > 255)
        return QStringLiteral("a kind-%1 logger keeps intervals of at most 255 minutes")
            .arg(s.kind);
    return QString();
}

namespace {

bool Same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

void PutStamp(std::uint8_t* p, time64 t) {
    LocalFields f;
    // A zero time, or one that cannot be broken into local fields, writes six zero bytes, so an
    // unset start or stop reads as empty.
    if (t == 0 || !BreakDownLocalTime(t, f)) {
        std::memset(p, 0, 6);
        return;
    }
    wire::EncodeStamp(p, f);
}

void PutClock(std::uint8_t* p, time64 t) {
    LocalFields f;
    // Unlike PutStamp, a zero time is still encoded; only a failed breakdown zeroes the seven
    // bytes.
    if (!BreakDownLocalTime(t, f)) {
        std::memset(p, 0, 7);
        return;
    }
    wire::EncodeClock(p, f);
}

// A clock field of a record: second, minute, hour, day, month, year % 100, century.
bool GetClock(const std::uint8_t* p, time64& t) {
    LocalFields f;
    // On failure t is left untouched, so callers keep their own default of 0.
    if (!wire::DecodeClock(p, f)) return false;
    t = MakeLocalTime(f);
    return true;
}

// Lays the summary body out at the kind's USB reply positions; the serial frame has every
// field one position further on (shift 1) and little-endian numbers.
void PutSummary(std::uint8_t* frame, int shift, bool bigEndian, const SimSummary& s,
                std::uint16_t countField) {
    const LoggerKindInfo& kind = KindInfo(s.kind);
    const SummaryLayout& l = kind.summary;
    // Every layout position is relative to f, so the shift moves the whole body; the identity
    // always sits at position 7.
    std::uint8_t* f = frame + shift;
    auto put = [&](int pos, int v) {
        if (bigEndian)
            wire::PutBE16(f + pos, std::uint16_t(v));
        else
            wire::PutLE16(f + pos, std::uint16_t(v));
    };
    auto limit = [&](int pos, std::int16_t v) {
        put(pos, l.signMagnitudeLimits ? wire::SignMagnitude(v) : std::uint16_t(v));
    };
    // Copies at most 11 bytes; a shorter identity leaves the rest as the zeros the caller's buffer
    // already held.
    std::memcpy(f + 7, s.identity.constData(),
                std::size_t(std::min<qsizetype>(s.identity.size(), kSimIdentityLength)));
    PutStamp(f + l.start, s.start);
    if (s.kind == kKindNone) return;  // a logger of no kind says no more
    PutStamp(f + l.stop, s.stop);
    // A one-byte interval field keeps only the low 8 bits of the value; SimRefusal reports
    // intervals above 255.
    if (l.intervalBytes == 1)
        f[l.interval] = std::uint8_t(s.intervalMinutes);
    else
        put(l.interval, s.intervalMinutes);
    if (kind.alarmLimits) {
        limit(l.tempUpper, s.tempUpper);
        limit(l.tempLower, s.tempLower);
    }
    // A negative layout position marks a field the kind does not have.
    if (l.humiUpper >= 0) {
        put(l.humiUpper, s.humiUpper);
        put(l.humiLower, s.humiLower);
    }
    put(l.tempStats, s.tempMax);
    put(l.tempStats + 2, s.tempMin);
    put(l.tempStats + 4, s.tempAvg);
    if (l.humiStats >= 0) {
        put(l.humiStats, s.humiMax);
        put(l.humiStats + 2, s.humiMin);
        put(l.humiStats + 4, s.humiAvg);
    }
    // The caller chooses what the count means: USB passes bytes of memory, serial passes readings.
    put(l.count, countField);
}

// The new mission a configuration record carries, at the positions of the kind's record
// (the serial payload lies as the kind-4 record does). now is the computer's clock at the
// write.
SimMission MissionFromRecord(const std::uint8_t* f, std::size_t length, const ConfigLayout& l,
                             bool humidity, bool bigEndian, time64& now, bool& nowValid) {
    auto get = [&](int pos) -> std::int16_t {
        return std::int16_t(bigEndian ? wire::GetBE16(f + pos) : wire::GetLE16(f + pos));
    };
    auto limit = [&](int pos) -> std::int16_t {
        // In sign-magnitude form the top bit of the first byte is the sign and the other 15 bits
        // are the magnitude, read high byte first whatever bigEndian says. For example, 0x80 0x64
        // gives -100, which is -1.00 degrees.
        if (!l.signMagnitudeLimits) return get(pos);
        const int magnitude = (f[pos] & 0x7F) << 8 | f[pos + 1];
        return std::int16_t(f[pos] & 0x80 ? -magnitude : magnitude);
    };
    SimMission m;
    time64 start = 0;
    const bool startValid = GetClock(f + l.start, start);
    nowValid = GetClock(f + l.now, now);
    // Read as unsigned 16 bits, so 0..65535; a 0 is raised to 1 below.
    m.intervalMinutes = std::uint16_t(get(l.interval));
    m.tempUpper = limit(l.tempUpper);
    m.tempLower = limit(l.tempLower);
    // Humidity limits are read only for a humidity kind whose layout has them and whose record is
    // long enough to hold the lower limit's two bytes; otherwise they stay 0.
    if (humidity && l.humiLower >= 0 && length >= std::size_t(l.humiLower + 2)) {
        m.humiUpper = get(l.humiUpper);
        m.humiLower = get(l.humiLower);
    }
    m.intervalMinutes = std::max(m.intervalMinutes, 1);
    // A start the logger cannot read is taken as "at once".
    m.start = startValid ? start : (nowValid ? now : 0);
    return m;
}

void Configure(SimLogger& logger, const std::uint8_t* frame, std::size_t length, bool bigEndian) {
    time64 now = 0;
    bool nowValid = false;
    const LoggerKindInfo& kind = KindInfo(logger.Kind());
    // USB records follow the kind's own layout, while every serial record uses the one shared
    // layout.
    const ConfigLayout& layout = bigEndian ? kind.config : SerialConfigLayout();
    SimMission m =
        MissionFromRecord(frame, length, layout, kind.humidity, bigEndian, now, nowValid);
    // A logger takes the computer's time along with a new mission.
    if (nowValid) logger.SetClock(now);
    // Reached when neither clock field was readable; the mission then starts at once by the
    // logger's own clock.
    if (m.start == 0) m.start = logger.Clock();
    logger.StartMission(m);
}

}  // namespace

SimUsbReply AnswerUsbFrame(SimLogger& logger, const std::uint8_t* f, std::size_t n) {
    SimUsbReply r;
    // Anything shorter than a 7-byte command gets an empty reply.
    if (n < 7) return r;
    // A reply starts with the 7 command bytes, followed by a zeroed body of the given length.
    auto echo = [&](std::size_t bodyLength) {
        r.bytes.assign(7 + bodyLength, 0);
        std::memcpy(r.bytes.data(), f, 7);
    };
    if (Same(f, wire::kUsbSummary, 7) || Same(f, wire::kUsbSummaryStop, 7)) {
        // Stopping comes before the summary is taken, so the reply already shows the stopped
        // state.
        if (Same(f, wire::kUsbSummaryStop, 7)) logger.Stop();
        const SimSummary s = logger.Summary();
        echo(std::size_t(KindInfo(s.kind).summary.usbBodyLength));
        // The USB count field is bytes of memory; for example, 100 readings of 2 bytes each give
        // 200.
        PutSummary(r.bytes.data(), 0, true, s, std::uint16_t(s.count * logger.ReadingBytes()));
    } else if (Same(f, wire::kUsbStatus, 7)) {
        echo(0);
        r.bytes[wire::kUsbStatusRunState] = std::uint8_t(logger.RunState());
        r.bytes[wire::kUsbStatusBattery] = std::uint8_t(logger.Battery());
    } else if (Same(f, wire::kUsbBlockHead, 4)) {
        const std::size_t count = f[6];
        echo(count);
        logger.ReadMemory(wire::GetBE16(f + 4), count, true, r.bytes.data() + 7);
        r.block = true;
    } else if (Same(f, wire::kUsbSettingsHead, 7)) {
        const ConfigLayout& config = KindInfo(logger.Kind()).config;
        // A frame exactly as long as the clock record only sets the clock. A frame of at least 40
        // bytes, on a kind with a USB configuration record, starts a mission. Either way the frame
        // is echoed back whole.
        if (n == wire::kUsbClockRecordLength) {
            time64 t = 0;
            if (GetClock(f + wire::kUsbClockRecordTime, t)) logger.SetClock(t);
        } else if (config.usbLength > 0 && n >= 40) {
            Configure(logger, f, n, true);
        }
        r.bytes.assign(f, f + n);
    } else if (Same(f, wire::kUsbDescriptionWrite, 7)) {
        // A description write gets no reply. Its body is cut to the description length, and
        // SetDescription pads a shorter one.
        logger.SetDescription(
            QByteArray(reinterpret_cast<const char*>(f + 7),
                       qsizetype(std::min<std::size_t>(n - 7, wire::kDescriptionLength))));
    } else if (Same(f, wire::kUsbDescriptionRead, 7)) {
        echo(wire::kDescriptionLength);
        const QByteArray d = logger.Description();
        // Description always returns kDescriptionLength bytes, which fills the echoed body
        // exactly.
        std::memcpy(r.bytes.data() + 7, d.constData(), std::size_t(d.size()));
    }
    return r;
}

std::vector<std::uint8_t> SerialFrame(const std::uint8_t* head, const std::uint8_t* sub,
                                      const std::uint8_t* payload, std::size_t length) {
    // The frame is header, payload, and a 2-byte checksum.
    std::vector<std::uint8_t> f(wire::kFrameHeaderLength + length + 2, 0);
    std::memcpy(f.data(), head, 4);
    std::memcpy(f.data() + 4, sub, 3);
    f[7] = std::uint8_t(length);
    if (length) std::memcpy(f.data() + 8, payload, length);
    const std::size_t n = wire::kFrameHeaderLength + length;
    // The checksum covers header and payload and is stored little-endian in the last two bytes.
    wire::PutLE16(f.data() + n, std::uint16_t(wire::Checksum(f.data(), n)));
    return f;
}

namespace {

// Heads that Receive scans for; each one is matched on 4 bytes.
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
    const LoggerKindInfo& kind = KindInfo(m_kind);
    // A summary takes two subcommands and no payload. Any other subcommand gives -1, and Receive
    // then drops one byte and scans again.
    if (Same(h, wire::kHeadSummary, 4))
        return Same(sub, wire::kSubNone, 3) || Same(sub, wire::kSubSummaryStop, 3) ? 0 : -1;
    // A data request is accepted with any subcommand; Handle checks byte 6 itself.
    if (Same(h, wire::kHeadData, 4)) return 0;
    if (Same(h, wire::kHeadDescription, 4)) return Same(sub, wire::kSubDescriptionRead, 3) ? 0 : -1;
    if (Same(h, wire::kHeadConfiguration, 4)) {
        if (!Same(sub, wire::kSubConfiguration, 3)) return -1;
        // Only kinds configurable over serial carry a payload. For the others the command is 7
        // bytes long, and Handle ignores it as too short.
        return kind.configurableSerial ? wire::kSerialConfigPayload : 0;
    }
    if (Same(h, wire::kHeadDescriptionWrite, 4))
        return Same(sub, wire::kSubDescriptionWrite, 3) ? wire::kDescriptionLength : -1;
    if (Same(h, wire::kHeadClock, 4)) {
        if (Same(sub, wire::kClockStop, 3)) return wire::kSerialStopPayload;
        // The computer's clock, at the end of the kind's clock payload.
        if (Same(sub, wire::kClockSet, 3) || Same(sub, wire::kClockPoll, 3))
            return kind.serialClockPayload;
    }
    // A clock head with an unknown subcommand also ends here.
    return -1;
}

void SimSerialSession::Receive(const std::uint8_t* bytes, std::size_t count) {
    // A silent logger discards everything and queues nothing.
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
        // Bytes before the head are noise and are dropped.
        m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(i));
        // The head and subcommand, 7 bytes, must be complete before the command can be judged.
        if (m_input.size() < 7) return;
        const int payload = PayloadLength(m_input.data());
        if (payload < 0) {
            // Only the first byte is dropped, so a head starting inside these 7 bytes is still
            // found.
            m_input.erase(m_input.begin());
            continue;
        }
        const std::size_t length = 7 + std::size_t(payload);
        // The frame is still incomplete; the head stays at the front until more bytes arrive.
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
        if (Same(sub, wire::kSubSummaryStop, 3)) m_logger.Stop();
        // A summary begins every download, which then asks for the readings from 0.
        m_streaming = false;
        m_streamNext = 0;
        // The reply echoes the subcommand, so a stop request is answered with its own subcommand.
        Queue(SummaryFrame(sub));
    } else if (Same(f, wire::kHeadData, 4)) {
        // Code 0x20 only tells the logger that the program keeps up; the stream runs on.
        if (f[6] != wire::kDataStream) return;
        // The address field has 16 bits: the real address is the one with those bits that
        // lies closest behind what the stream has reached.
        const std::uint64_t low = std::uint64_t(f[4] | f[5] << 8);
        std::uint64_t address = low;
        // For example, if the stream has reached 0x12345 and the low bits are 0x2345, then
        // (0x12345 - 0x2345) / 0x10000 = 1, giving 0x12345. If low lies ahead of the stream, low
        // is used as it stands.
        if (m_streamNext > low) address = low + (m_streamNext - low) / 0x10000 * 0x10000;
        // The address is rounded down to the start of a reading; with 4-byte readings, 0x12345
        // becomes 0x12344.
        address -= address % std::uint64_t(m_logger.ReadingBytes());
        m_streamNext = address;
        // Nothing is queued here; Next produces the data frames.
        m_streaming = true;
    } else if (Same(f, wire::kHeadDescription, 4)) {
        Queue(DescriptionFrame());
    } else if (Same(f, wire::kHeadConfiguration, 4)) {
        if (length < 7 + std::size_t(wire::kSerialConfigPayload)) return;  // no mission here
        Configure(m_logger, f, length, false);
        // The reply is the received payload, zero-padded in a 64-byte buffer to the kind's reply
        // length.
        std::uint8_t payload[64] = {};
        std::memcpy(payload, f + 7, std::size_t(wire::kSerialConfigPayload));
        Queue(SerialFrame(wire::kHeadConfiguration, wire::kSubConfiguration, payload,
                          std::size_t(KindInfo(m_kind).serialConfigReplyLength)));
    } else if (Same(f, wire::kHeadDescriptionWrite, 4)) {
        // PayloadLength makes a serial write exactly kDescriptionLength bytes long; the reply
        // reads the stored text back.
        m_logger.SetDescription(
            QByteArray(reinterpret_cast<const char*>(f + 7), wire::kDescriptionLength));
        Queue(DescriptionFrame());
    } else if (Same(f, wire::kHeadClock, 4)) {
        if (Same(sub, wire::kClockStop, 3)) {
            m_logger.Stop();
        } else if (Same(sub, wire::kClockSet, 3)) {
            time64 t = 0;
            // The computer's time is the last 7 bytes of the frame.
            if (GetClock(f + length - 7, t)) m_logger.SetClock(t);
        }
        // All three clock subcommands are answered with the clock, after any stop or clock change.
        Queue(ClockFrame(sub));
    }
}

std::vector<std::uint8_t> SimSerialSession::SummaryFrame(const std::uint8_t* sub) const {
    const SimSummary s = m_logger.Summary();
    const std::size_t length = std::size_t(KindInfo(s.kind).summary.serialLength);
    // PutSummary with shift 1 puts the identity, at USB position 7, at byte 8, which is payload
    // byte 0.
    std::vector<std::uint8_t> f(wire::kFrameHeaderLength + length, 0);
    PutSummary(f.data(), 1, false, s, std::uint16_t(std::min(s.count, 0xFFFF)));
    // f[7 + length] is the last payload byte, which carries the status code.
    f[7 + length] = std::uint8_t(s.StatusCode());
    return SerialFrame(wire::kHeadSummary, sub, f.data() + 8, length);
}

std::vector<std::uint8_t> SimSerialSession::ClockFrame(const std::uint8_t* sub) const {
    const SimSummary s = m_logger.Summary();
    const time64 clock = m_logger.Clock();
    std::uint8_t payload[wire::kClockReplyLong] = {};
    // A kind without a battery gauge answers with the status code and then the clock. The others
    // put the clock at byte 2, and run state and battery at bytes 9 and 10.
    if (!KindInfo(m_kind).batteryGauge) {
        payload[0] = std::uint8_t(s.StatusCode());
        PutClock(payload + 1, clock);
        return SerialFrame(wire::kHeadClock, sub, payload, wire::kClockReplyShort);
    }
    PutClock(payload + 2, clock);
    payload[9] = std::uint8_t(s.runState);
    payload[10] = std::uint8_t(s.battery);
    return SerialFrame(wire::kHeadClock, sub, payload, wire::kClockReplyLong);
}

std::vector<std::uint8_t> SimSerialSession::DescriptionFrame() const {
    const QByteArray d = m_logger.Description();
    return SerialFrame(wire::kHeadDescription, wire::kSubDescriptionRead,
                       reinterpret_cast<const std::uint8_t*>(d.constData()), std::size_t(d.size()));
}

void SimSerialSession::Queue(std::vector<std::uint8_t> frame, int readings) {
    if (m_faults.badChecksum) {
        // Adds 1 to the stored checksum, wrapping within 16 bits.
        std::uint8_t* field = frame.data() + frame.size() - 2;
        wire::PutLE16(field, std::uint16_t(wire::GetLE16(field) + 1));
    }
    Output out;
    out.readings = readings;
    // Junk never holds FF, the first byte of every head.
    for (int i = 0; i < m_faults.junkBytes; ++i) {
        // A linear congruential step. The seed persists across replies, so each reply's junk
        // differs.
        m_junkSeed = m_junkSeed * 1103515245u + 12345u;
        // Taking the value modulo 0xFF gives 0..254, which keeps FF out.
        out.bytes.push_back(std::uint8_t((m_junkSeed >> 16) % 0xFF));
    }
    out.bytes.insert(out.bytes.end(), frame.begin(), frame.end());
    m_replies.push_back(std::move(out));
}

bool SimSerialSession::Next(Output& out) {
    // Data frames are made only when no reply is waiting, so a summary or other reply goes out
    // before more data.
    if (m_replies.empty() && m_streaming) {
        const int bytesPerReading = m_logger.ReadingBytes();
        const std::uint64_t end = std::uint64_t(m_logger.Count()) * std::uint64_t(bytesPerReading);
        // The end is count times bytes per reading, checked again on every call.
        if (m_streamNext >= end) {
            m_streaming = false;
        } else {
            // The kind's frame length: 16 or 32 temperatures, or 16 pairs. The last frame is
            // filled up with zero values.
            const std::size_t length = std::size_t(KindInfo(m_kind).serialDataFrameLength);
            std::uint8_t payload[64];
            m_logger.ReadMemory(std::uint32_t(m_streamNext), length, false, payload);
            // The subcommand carries the low 16 bits of the address, little-endian, as Handle
            // reads them back.
            const std::uint8_t sub[3] = {std::uint8_t(m_streamNext),
                                         std::uint8_t(m_streamNext >> 8), 0};
            // Only bytes inside the recording count as readings. For example, with end 100, the
            // stream at 96 and a length of 32, 4 bytes are carried.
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
