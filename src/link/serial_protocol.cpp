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
#include "platform/log.h"
#include "platform/sim_dir.h"

namespace {

// Added to a pending command's code once its answer has come; Pending splits code and flag apart
// again.
constexpr int kAnswered = 0x100;

bool StartsWith(const std::uint8_t* p, const std::uint8_t* head, int n) {
    return std::memcmp(p, head, std::size_t(n)) == 0;
}

bool StartsWith(const std::uint8_t* p, const std::uint8_t* head, const std::uint8_t* sub) {
    return StartsWith(p, head, 4) && StartsWith(p + 4, sub, 3);
}

// The configuration answer echoes the record at the length of one of the kinds that take it.
bool IsConfigurationReplyLength(int length) {
    for (int kind = 0; kind < kLoggerKindCount; ++kind)
        if (KindInfo(kind).configurableSerial && KindInfo(kind).serialConfigReplyLength == length)
            return true;
    return false;
}

// Finding a frame start needs only the 4-byte head; the sub-code is compared once the frame sits
// at the buffer's front.
bool IsReplyHead(const std::uint8_t* p) {
    for (const std::uint8_t* head :
         {wire::kHeadSummary, wire::kHeadData, wire::kHeadClock, wire::kHeadUnused,
          wire::kHeadDescription, wire::kHeadConfiguration}) {
        if (StartsWith(p, head, 4)) return true;
    }
    return false;
}

std::vector<std::uint8_t> Command(const std::uint8_t* head, const std::uint8_t* sub,
                                  const std::uint8_t* payload = nullptr, int n = 0) {
    std::vector<std::uint8_t> frame(std::size_t(7 + n), 0);
    wire::PutCommandHead(frame.data(), head, sub);
    if (n > 0) std::memcpy(frame.data() + 7, payload, std::size_t(n));
    return frame;
}

}  // namespace

PendingCommand CLoggerLink::Pending() const {
    return {SerialCommand(m_pendingCommand & ~kAnswered), (m_pendingCommand & kAnswered) != 0};
}

void CLoggerLink::MarkAnswered(SerialCommand command) {
    // Only the command still pending is marked; an answer to any other command leaves the pending
    // code alone, and a second answer does not add the bit twice.
    if (m_pendingCommand == int(command)) m_pendingCommand = int(command) + kAnswered;
}

Status CLoggerLink::OpenPort(int port) {
    m_comPort.Close();
    m_comPort.SetReceiveCallback(&CLoggerLink::ReceiveCallback, this);
    const Status opened =
        m_comPort.Open(port, 2, 9600, DuRuva::CSerialPort::NoParity, 8,
                       DuRuva::CSerialPort::OneStopBit, DuRuva::CSerialPort::NoFlowControl);
    if (!opened) qCDebug(lcLink) << "COM" << port << "cannot be opened:" << opened.Describe();
    return opened;
}

void CLoggerLink::ClosePort() {
    m_comPort.Close();
}

void CLoggerLink::ClearReceived() {
    // Both ends are cleared, bytes in the link's buffer and bytes the port still holds, so a stale
    // partial frame cannot join the next reply.
    g_rxLength = 0;
    m_comPort.ClearReceive();
}

Status CLoggerLink::WriteToPort(const std::uint8_t* frame, int length) {
    // Only the open check happens now; the write itself is queued, so Ok means queued, and a write
    // that fails later shows only in the log.
    if (!m_comPort.IsOpen()) return Status(StatusCode::kNoDevice);
    // Written on the logger's thread, in the order sent: at 9600 baud a frame takes its time,
    // and a port that hangs must not hold the window.
    const int port = m_comPort.GetPortNumber();
    m_worker.Run([this, port, bytes = std::vector<std::uint8_t>(frame, frame + length)] {
        if (m_comPort.GetPortNumber() != port) return;  // a port opened since; not its frame
        if (m_comPort.Write(bytes.data(), int(bytes.size())) != int(bytes.size()))
            qCDebug(lcLink, "serial write of %d bytes (head %02x %02x) failed", int(bytes.size()),
                    bytes[1], bytes.size() > 4 ? bytes[4] : 0);
    });
    return Status::Ok();
}

Status CLoggerLink::SendCommand(SerialCommand command, std::vector<std::uint8_t> frame) {
    // Saved before anything can fail, so ResendPending can repeat even a command whose port had
    // gone.
    m_savedCommand = command;
    m_savedFrame = std::move(frame);
    m_pendingCommand = int(command);
    // Posted before the port check, so the session hears of the command even when this returns
    // kNoDevice.
    m_events.PostToMain(WM_LOGGER_COMMAND_SENT, 0, 4);
    if (!CheckPort()) return Status(StatusCode::kNoDevice);
    // A command with nothing to say to this kind still waits for its answer, as it always did.
    if (m_savedFrame.empty()) return Status::Ok();
    qCDebug(lcLink, "serial command %d sent (%d bytes)", int(command), int(m_savedFrame.size()));
    return WriteToPort(m_savedFrame.data(), int(m_savedFrame.size()));
}

Status CLoggerLink::SendSummaryRequest(int stop) {
    return SendCommand(
        SerialCommand::kSummary,
        Command(wire::kHeadSummary, stop == 1 ? wire::kSubSummaryStop : wire::kSubNone));
}

Status CLoggerLink::SendDataRequest(unsigned address, int code) {
    m_savedDataAddress = address;
    m_savedDataCode = code;
    // The sub-code carries the address as 16 bits little-endian and the code byte, so an address
    // above 0xFFFF sends only its low 16 bits; both values were saved above for LastDataAddress
    // and LastDataCode.
    std::uint8_t sub[3];
    wire::PutLE16(sub, std::uint16_t(address));
    sub[2] = std::uint8_t(code);
    return SendCommand(SerialCommand::kData, Command(wire::kHeadData, sub));
}

Status CLoggerLink::SendDescriptionRead() {
    return SendCommand(SerialCommand::kDescriptionRead,
                       Command(wire::kHeadDescription, wire::kSubDescriptionRead));
}

Status CLoggerLink::SendConfiguration(int, const std::uint8_t* record, int n) {
    // A negative n becomes 0 and a larger one is cut to kMaxCommandPayload; the kind argument is
    // not used.
    n = std::clamp(n, 0, kMaxCommandPayload);
    return SendCommand(SerialCommand::kConfiguration,
                       Command(wire::kHeadConfiguration, wire::kSubConfiguration, record, n));
}

Status CLoggerLink::SendStop(int) {
    const std::uint8_t nothing[wire::kSerialStopPayload] = {};
    return SendCommand(SerialCommand::kStop, Command(wire::kHeadClock, wire::kClockStop, nothing,
                                                     wire::kSerialStopPayload));
}

Status CLoggerLink::SendDescriptionWrite(const std::uint8_t* bytes, int n) {
    n = std::clamp(n, 0, kMaxCommandPayload);
    return SendCommand(SerialCommand::kDescriptionWrite,
                       Command(wire::kHeadDescriptionWrite, wire::kSubDescriptionWrite, bytes, n));
}

Status CLoggerLink::SendSetClock() {
    // Only some kinds take their clock this way; for the others nothing is sent.
    const int kind = m_recording.m_kind;
    // Empty frame: SendCommand still makes the command pending and posts, but writes nothing.
    if (!KindInfo(kind).serialClockSet) return SendCommand(SerialCommand::kSetClock, {});
    const std::vector<std::uint8_t> payload = SerialClockPayload(kind, m_now());
    return SendCommand(SerialCommand::kSetClock, Command(wire::kHeadClock, wire::kClockSet,
                                                         payload.data(), int(payload.size())));
}

Status CLoggerLink::SendStatusPoll() {
    // The poll bypasses SendCommand: it is neither saved for a resend nor made pending, and a kind
    // with an empty clock payload sends nothing.
    const std::vector<std::uint8_t> payload = SerialClockPayload(m_recording.m_kind, m_now());
    if (payload.empty()) return Status::Ok();
    const std::vector<std::uint8_t> frame =
        Command(wire::kHeadClock, wire::kClockPoll, payload.data(), int(payload.size()));
    return WriteToPort(frame.data(), int(frame.size()));
}

Status CLoggerLink::ResendPending() {
    // A set-clock carries the clock of the moment it goes out.
    if (m_savedCommand == SerialCommand::kSetClock) return SendSetClock();
    if (m_savedCommand == SerialCommand::kNone) return Status(StatusCode::kProtocolError);
    return SendCommand(m_savedCommand, m_savedFrame);
}

bool CLoggerLink::CheckPort() {
    struct stat st;
    // The port counts as present only with a positive number whose device path exists; on failure
    // the number is negated, e.g. 3 becomes -3, and the log line negates it back to print 3.
    if (m_comPortNumber > 0 &&
        ::stat(SerialDevicePath(m_comPortNumber).toLocal8Bit().constData(), &st) == 0)
        return true;
    m_presence.m_serialPresent = 0;
    m_comPortNumber = -m_comPortNumber;
    qCDebug(lcLink) << "COM" << -m_comPortNumber << "has gone";
    m_events.PostToMain(WM_LOGGER_PORT_LOST, 0, 0);
    return false;
}

void CLoggerLink::DropFront(int count) {
    // The caller keeps count within g_rxLength; the remaining bytes move to the buffer's start so
    // a frame is always read from index 0.
    std::memmove(g_rxBuffer, g_rxBuffer + count, std::size_t(g_rxLength - count));
    g_rxLength -= count;
}

bool CLoggerLink::ParseReceived() {
    // Each parse, even one finding no frame, marks the serial side as answered for IsOpen.
    m_serialAnswered = true;
    // need is the byte count below which parsing stops; it starts at 7 and, once a frame has been
    // checked, becomes that frame's payload length plus 8.
    int need = 7;
    bool result = false;
    for (;;) {
        if (g_rxLength < need) break;

        int i = 0;
        bool found = false;
        // The search stops 3 bytes short of the end so a 4-byte head is always read within the
        // data.
        for (; i + 3 < g_rxLength; ++i) {
            if (IsReplyHead(g_rxBuffer + i)) {
                found = true;
                break;
            }
        }
        // No head found: all but the last 3 bytes are dropped, since those could begin a head
        // whose fourth byte has not come yet.
        if (!found) i = std::max(g_rxLength - 3, 0);
        if (i > 0) DropFront(i);
        // Byte 7 is the payload length; a frame waits until the buffer holds that plus 10 bytes
        // and more than 10 in all, e.g. 42 bytes for a 32-byte payload.
        if (!found || g_rxLength <= 10 || g_rxLength < g_rxBuffer[7] + 10) break;

        std::uint8_t* frame = g_rxBuffer;
        const int length = frame[7];
        qCDebug(lcLink, "serial frame %02x %02x %02x %02x, payload %d", frame[0], frame[1],
                frame[2], frame[3], length);
        // Calling good sets need to this frame's length plus 8, the least the buffer must hold for
        // the loop to search again.
        const auto good = [&] {
            need = length + 8;
            return wire::FrameChecksumGood(frame);
        };
        if (StartsWith(frame, wire::kHeadSummary, wire::kSubNone) ||
            StartsWith(frame, wire::kHeadSummary, wire::kSubSummaryStop)) {
            // Marked answered once the checksum holds, even when decoding then fails; a decoded
            // summary resets the shown and received counters and, in download mode 2, asks for
            // data from address 0 with the stream code and 5 retries.
            if (good()) {
                MarkAnswered(SerialCommand::kSummary);
                if (DecodeSerialSummary(m_recording, frame, m_downloadMode, m_events)) {
                    result = true;
                    m_recording.m_shownCount = 0;
                    m_recording.m_rxCounter = 0;
                    if (m_downloadMode == 2) {
                        m_downloadRetries = 5;
                        SendDataRequest(0, wire::kDataStream);
                    }
                }
            }
        } else if (StartsWith(frame, wire::kHeadData, 4)) {
            // Only payloads of 32 or 64 bytes reach HandleDataFrame, which then asks the kind how
            // many readings they hold.
            if (good() && (length == 32 || length == 64)) HandleDataFrame(frame);
        } else if (StartsWith(frame, wire::kHeadClock, 4)) {
            if (good() && (length == wire::kClockReplyShort || length == wire::kClockReplyLong))
                HandleClockFrame(frame);
        } else if (StartsWith(frame, wire::kHeadDescription, wire::kSubDescriptionRead)) {
            if (good() && length == wire::kDescriptionLength) HandleDescriptionFrame(frame);
        } else if (StartsWith(frame, wire::kHeadConfiguration, wire::kSubConfiguration)) {
            if (good() && IsConfigurationReplyLength(length))
                MarkAnswered(SerialCommand::kConfiguration);
        }
        // The frame stays in the buffer; zeroing its first byte spoils its head, so the next
        // search skips it and drops it as leading bytes.
        frame[0] = 0;  // the next search passes this frame
    }
    // Posted after every parse while the pending code carries the answered bit, including parses
    // that answered nothing new.
    if (m_pendingCommand & kAnswered) m_events.PostToMain(WM_LOGGER_COMMAND_DONE, 0, 0);
    return result;
}

void CLoggerLink::HandleDataFrame(const std::uint8_t* frame) {
    CRecording& r = m_recording;
    const int length = frame[7];
    // A length the kind does not stream gives 0 readings; such a frame is ignored without marking
    // the request answered.
    const int readings = SerialFrameReadings(r.m_kind, length);
    if (readings == 0) return;
    // Frames of the full length carry pairs from a logger that measures humidity.
    const bool pairs =
        length == KindInfo(r.m_kind).serialDataFrameLength && KindInfo(r.m_kind).humidity;
    MarkAnswered(SerialCommand::kData);
    m_downloadRetries = 5;

    // The address field has 16 bits, so positions beyond 64 KiB compare by their low bits.
    const unsigned address = wire::GetLE16(frame + 4);
    // The expected address is the byte offset of the next reading: 10 shown pairs give 40, 10
    // single temperatures give 20; a mismatch drops the frame and leaves 3 retries.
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
            // rxCounter counts values, two per pair and one per temperature, while shownCount
            // counts readings.
            r.m_rxCounter += 2;
        } else {
            if (at < kMaxReadings) r.m_temps[at] = wire::DecodeValue(p[2 * k + 1], p[2 * k]);
            r.m_shownCount += 1;
            r.m_rxCounter += 1;
        }
    }
    // Capped at m_count, so a last frame holding more slots than readings left does not push the
    // count past the recording's length.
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
    if (length == wire::kClockReplyShort) {
        // Short reply: the clock follows at byte 9 and byte 8 is the logger code; a clock that
        // does not decode makes the whole frame ignored.
        if (!wire::DecodeClock(frame + 9, f)) return;
        const time64 t = MakeLocalTime(f);
        if (StartsWith(sub, wire::kClockSet, 3)) {
            // The set-clock counts as answered only when the clock read back is less than 5
            // seconds behind now; a logger clock 7 seconds behind leaves it pending.
            if (m_now() - t < 5) {
                r.m_loggerCode = frame[8];
                MarkAnswered(SerialCommand::kSetClock);
            }
        } else if (StartsWith(sub, wire::kClockPoll, 3)) {
            // A poll answer clears whatever command is pending, not only one already marked.
            m_pendingCommand = 0;
            r.m_loggerClock = t;
            postClock();
        }
        return;
    }

    // The long reply reports run state and battery with the clock.
    r.m_runState = frame[17];
    r.m_batteryLevel = frame[18];
    r.m_statusValid = true;
    const bool valid = wire::DecodeClock(frame + 10, f);
    // Long reply: run state and battery are taken even when the clock is invalid, and a fixed
    // fallback time then stands in for it, so a poll still reports.
    const time64 t = valid ? MakeLocalTime(f) : MakeLocalTime(LocalFields{1980, 1, 1, 0, 0, 0});
    // The logger code is taken only with a valid clock, from the same byte as the run state.
    if (valid) r.m_loggerCode = frame[17];
    if (StartsWith(sub, wire::kClockSet, 3)) {
        if (valid && m_now() - t < 5) MarkAnswered(SerialCommand::kSetClock);
    } else if (StartsWith(sub, wire::kClockPoll, 3)) {
        m_pendingCommand = 0;
        r.m_loggerClock = t;
        r.m_present |= kPresentLoggerClock;
        postClock();
    } else if (StartsWith(sub, wire::kClockStop, 3)) {
        // A stop answer completes only a pending stop; with any other command pending, the pending
        // code is cleared.
        m_pendingCommand = m_pendingCommand == int(SerialCommand::kStop)
                               ? int(SerialCommand::kStop) + kAnswered
                               : 0;
    }
}

void CLoggerLink::HandleDescriptionFrame(const std::uint8_t* frame) {
    CRecording& r = m_recording;
    r.m_description = FromCodePage936(reinterpret_cast<const char*>(frame + 8), 50);
    r.m_present |= kPresentDescription;
    r.m_descriptionRead = true;
    MarkAnswered(SerialCommand::kDescriptionRead);
    // One read reply answers either a description read or a description write, whichever is
    // pending.
    MarkAnswered(SerialCommand::kDescriptionWrite);
}

void CLoggerLink::OnReceived(const std::uint8_t* bytes, int count) {
    // A chunk that would overflow the buffer is dropped whole, but parsing still runs on what is
    // already there.
    if (count > 0 && g_rxLength + count <= kRxBufferSize) {
        std::memcpy(g_rxBuffer + g_rxLength, bytes, std::size_t(count));
        g_rxLength += count;
    }
    if (ParseReceived()) m_events.PostToMain(WM_LOGGER_SERIAL_SUMMARY, 1, 1);
}

void CLoggerLink::ReceiveCallback(void* value, const unsigned char* bytes, int count) {
    auto* link = static_cast<CLoggerLink*>(value);
    // The bytes are copied into a QByteArray that the queued lambda owns, so parsing on the
    // window's thread never reads the reader thread's buffer.
    const QByteArray chunk(reinterpret_cast<const char*>(bytes), count);
    QMetaObject::invokeMethod(
        &link->m_windowThread,
        [link, chunk] {
            link->OnReceived(reinterpret_cast<const std::uint8_t*>(chunk.constData()),
                             int(chunk.size()));
        },
        Qt::QueuedConnection);
}
