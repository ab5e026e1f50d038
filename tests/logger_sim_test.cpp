// The simulated logger, spoken to with raw bytes as the program speaks to a logger.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "link/wire.h"
#include "recording/local_time.h"
#include "recording/recording_file.h"
#include "recording/sample_recording.h"
#include "sim_cli.h"
#include "sim_server.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A simulator that hangs makes the test fail instead of hanging with it.
constexpr int kPatienceMs = 10000;

// Returns true once the descriptor has input or the peer has hung up, since poll counts any
// non-zero revents, so a following recv or read sees the end; a timeout or poll error gives false.
bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, kPatienceMs) > 0;
}

// Copies n bytes starting at from with no bounds check, so callers keep from + n within the
// vector; for example Slice(r, 0, 7) is a reply's 7-byte echo.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
}

// Assembles four bytes least significant first; the top byte is widened before its shift so it
// never shifts into the sign of an int. For example {57, 0, 0, 0} gives 57.
std::uint32_t GetLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24);
}

// The program's side of the USB socket contract.
class UsbPeer {
  public:
    // Connects a stream socket to the server's path; the address is zero-filled first, so a
    // shorter path ends in a NUL. When connect fails the descriptor is closed and set to -1, which
    // Connected() reports as false.
    explicit UsbPeer(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    // Closes only a descriptor that connected.
    ~UsbPeer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Connected() const { return m_fd >= 0; }

    // 'W': the count the device accepted, or -1.
    long Write(const Bytes& frame) {
        Bytes answer;
        // Any failure to send, a reply under another op, or a body that is not exactly 4 bytes all
        // give -1; otherwise the body is the accepted count, little-endian.
        if (!Message('W', frame) || !Receive('w', answer) || answer.size() != 4) return -1;
        return long(GetLE32(answer.data()));
    }
    // 'R': the bytes the device delivered.
    Bytes Read(std::uint32_t wanted) {
        Bytes answer;
        // The wanted count travels as 4 little-endian bytes, of which only the low 16 bits are
        // filled.
        const Bytes count = {std::uint8_t(wanted), std::uint8_t(wanted >> 8), 0, 0};
        if (!Message('R', count)) return answer;
        // The reply body becomes the result; if the request cannot be sent, the result is empty.
        Receive('r', answer);
        return answer;
    }
    // One command as the link runs it: write the frame, read what was sent plus the body.
    Bytes Command(const Bytes& frame, std::uint32_t body) {
        const long sent = Write(frame);
        // Reads the accepted count plus the body, so the reply starts with the echoed frame. For
        // example, a kind-3 summary writes 7, is told 7, and reads 7 + 40 = 47 bytes.
        return sent < 0 ? Bytes() : Read(std::uint32_t(sent) + body);
    }
    // The device has closed the connection.
    bool Closed() {
        std::uint8_t b;
        // True only when the socket turns readable and recv returns 0, an orderly close; a timeout
        // or a received byte gives false.
        return WaitReadable(m_fd) && ::recv(m_fd, &b, 1, 0) == 0;
    }

  private:
    bool Message(char op, const Bytes& body) {
        // Framing is the op byte, then a 4-byte little-endian length of which only the low 16 bits
        // come from the body size, then the body.
        Bytes m = {std::uint8_t(op), std::uint8_t(body.size()), std::uint8_t(body.size() >> 8), 0,
                   0};
        m.insert(m.end(), body.begin(), body.end());
        // MSG_NOSIGNAL turns a send to a closed peer into an error instead of a SIGPIPE that would
        // end the test run; success needs the whole message in one call.
        return ::send(m_fd, m.data(), m.size(), MSG_NOSIGNAL) == ssize_t(m.size());
    }
    // Loops until n bytes have arrived, waiting at most kPatienceMs before each recv; a timeout,
    // an error or an end of stream gives false with part of the buffer filled.
    bool ReceiveAll(std::uint8_t* p, std::size_t n) {
        while (n > 0) {
            if (!WaitReadable(m_fd)) return false;
            const ssize_t r = ::recv(m_fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= std::size_t(r);
        }
        return true;
    }
    bool Receive(char op, Bytes& body) {
        std::uint8_t head[5];
        // The 5-byte head is the op and a little-endian body length; a head under another op fails
        // before any body is read.
        if (!ReceiveAll(head, 5) || head[0] != std::uint8_t(op)) return false;
        body.resize(GetLE32(head + 1));
        return ReceiveAll(body.data(), body.size());
    }

    // -1 while not connected.
    int m_fd = -1;
};

// The program's side of the serial line: the port the link points at.
class SerialPeer {
  public:
    explicit SerialPeer(const QString& link) {
        // O_NOCTTY keeps the terminal device from becoming the test's controlling terminal; a
        // failed open leaves -1 for Opened() to report.
        m_fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~SerialPeer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Opened() const { return m_fd >= 0; }

    void Send(const Bytes& bytes) {
        // A gtest ASSERT in a void helper returns only from this helper, so the calling test
        // carries on after a short write.
        ASSERT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The next reply frame, bytes before its head skipped; empty when the line hangs up.
    Bytes Frame() {
        // Resynchronises on 0xFF, which every frame starts with, so junk bytes before a frame are
        // dropped.
        for (;;) {
            std::size_t i = 0;
            while (i < m_in.size() && m_in[i] != 0xFF) ++i;
            m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(i));
            // Byte 7 holds the payload length and the frame is 10 bytes longer; for example a
            // kind-3 summary with length 41 takes 51 bytes. At least 8 bytes must be buffered
            // before the length can be read, and bytes beyond the frame stay buffered for the next
            // call.
            if (m_in.size() >= 8 && m_in.size() >= 10u + m_in[7]) return Take(10u + m_in[7]);
            if (!Fill()) return Bytes();
        }
    }
    // The next n bytes as they come.
    Bytes Raw(std::size_t n) {
        // Takes bytes without looking for a frame head, so junk before a frame is kept and can be
        // checked.
        while (m_in.size() < n)
            if (!Fill()) return Bytes();
        return Take(n);
    }

  private:
    // One read of up to 4096 bytes after waiting; false on timeout, end of line or error.
    bool Fill() {
        std::uint8_t buffer[4096];
        if (!WaitReadable(m_fd)) return false;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_in.insert(m_in.end(), buffer, buffer + n);
        return true;
    }
    // Removes the first n buffered bytes and returns them; callers make sure n bytes are present.
    Bytes Take(std::size_t n) {
        Bytes out = Slice(m_in, 0, n);
        m_in.erase(m_in.begin(), m_in.begin() + std::ptrdiff_t(n));
        return out;
    }

    int m_fd = -1;
    // Bytes read from the line but not yet handed out, kept across Frame and Raw calls.
    Bytes m_in;
};

// Each USB command is 7 bytes, and the device echoes it ahead of its reply, which the tests
// compare against these constants.
const Bytes kUsbSummary = {0xC3, 's', 'u', 'm', 0, 0, 0};
const Bytes kUsbSummaryStop = {0xC3, 's', 'u', 'm', 'S', 'T', 0};
const Bytes kUsbStatus = {0xC6, 'B', 'A', 'T', 0, 0, 0};
const Bytes kUsbDescriptionRead = {0xC9, 'D', 'E', 'S', 0, 0, 0};
// Starts with 0xFF, the byte SerialPeer::Frame synchronises on.
const Bytes kSerialSummary = {0xFF, 0xCF, 0xBF, 0x5F, 0, 0, 0};

// The address goes big-endian in bytes 4 and 5 and the count fits one byte. For example
// UsbBlock(192, 32) ends {0x00, 0xC0, 32}.
Bytes UsbBlock(unsigned address, unsigned count) {
    return {0xC2,
            'R',
            '4',
            0xA2,
            std::uint8_t(address >> 8),
            std::uint8_t(address),
            std::uint8_t(count)};
}

Bytes SerialDataRequest(unsigned address, std::uint8_t code) {
    // Unlike the USB block request, the address here is little-endian. The tests send code 0xFF to
    // start or restart the stream and 0x20 in the middle of it.
    return {0xFF, 0x5E, 0xBE, 0x6E, std::uint8_t(address), std::uint8_t(address >> 8), code};
}

std::size_t UsbBodyLength(int kind) {
    // The reply body after the 7-byte echo: 50 bytes for kind 4, 35 for kind 2, and 40 for every
    // other kind (1 and 3 here).
    return kind == 4 ? 50 : kind == 2 ? 35 : 40;
}

// Hundredths as the wire carries them, big-endian.
Bytes BE(int hundredths) {
    // Casting to 16 bits first gives negative values in two's complement: BE(1) is {0, 1} and
    // BE(-200) is {0xFF, 0x38}.
    return {std::uint8_t(std::uint16_t(hundredths) >> 8), std::uint8_t(hundredths)};
}

class LoggerSimTest : public ::testing::Test {
  protected:
    // The directory in which each server creates its socket or serial link; QTemporaryDir removes
    // it when the fixture ends.
    QTemporaryDir dir;
    // The recording the logger was made from, to compare with what it sends.
    std::unique_ptr<CRecording> recording = std::make_unique<CRecording>();

    // Readings every 5 minutes from 2026-06-01 08:00; limits 25.00 / -5.25 and 80 / 30 %RH.
    std::shared_ptr<SimLogger> MakeLogger(int kind, int count) {
        SampleSpec spec;
        spec.kind = kind;
        spec.count = count;
        spec.intervalMinutes = 5;
        spec.start = LocalFields{2026, 6, 1, 8, 0, 0};
        spec.tempUpper = 25.0f;
        spec.tempLower = -5.25f;
        spec.humiUpper = 80.0f;
        spec.humiLower = 30.0f;
        // Filling the fixture's recording means Expected and the statistic checks compare against
        // the same data the logger is built from.
        GenerateSampleRecording(*recording, spec);
        return std::make_shared<SimLogger>(*recording);
    }
    std::unique_ptr<SimUsbServer> ServeUsb(std::shared_ptr<SimLogger> logger,
                                           const SimFaults& faults = {}) {
        auto server = std::make_unique<SimUsbServer>(std::move(logger), faults);
        QString why;
        // Only an EXPECT, so a failed start is reported with its reason and the server is still
        // returned; the peer's Connected or Opened check then stops the test.
        EXPECT_TRUE(server->Start(dir.path(), 0, &why)) << why.toStdString();
        return server;
    }
    std::unique_ptr<SimSerialServer> ServeSerial(std::shared_ptr<SimLogger> logger,
                                                 const SimFaults& faults = {}) {
        auto server = std::make_unique<SimSerialServer>(std::move(logger), faults);
        QString why;
        // The serial server gets index 4; the USB server gets 0.
        EXPECT_TRUE(server->Start(dir.path(), 4, &why)) << why.toStdString();
        return server;
    }
    // The value the memory holds at a byte address: a reading of the recording, 0 beyond.
    float Expected(int kind, unsigned byteAddress) const {
        // Every value takes 2 bytes. Kind 4 interleaves temperature then humidity for each
        // reading, while the other kinds hold temperatures only.
        const unsigned value = byteAddress / 2;
        const unsigned perReading = kind == 4 ? 2 : 1;
        const int reading = int(value / perReading);
        if (reading >= recording->m_count) return 0.0f;
        // For example, with kind 4 and byte 14, the value is 7, the reading is 3, and 7 is odd, so
        // the result is humidity 3. With kind 2 and byte 200, the reading is 100, which is past a
        // 100-reading recording, so the result is 0.
        return value % perReading ? recording->m_humis[reading] : recording->m_temps[reading];
    }
};

TEST_F(LoggerSimTest, UsbSummaryPlacesEveryFieldWhereItsKindKeepsIt) {
    // Reply positions; -1 where the kind has no such field.
    const struct {
        int kind;
        // Offsets count from the start of the reply, so the 7-byte echo comes before every field.
        int interval, stop, limits, stats, count, humiLimits, humiStats;
        Bytes limitBytes;
    } layouts[] = {
        {2, 25, 27, -1, 33, 39, -1, -1, {}},
        {1, 25, 32, 27, 38, 44, -1, -1, {0x09, 0xC4, 0x82, 0x0D}},  // sign and magnitude
        {3, 32, 26, 34, 38, 44, -1, -1, {0x09, 0xC4, 0xFD, 0xF3}},
        {4, 32, 26, 34, 42, 54, 38, 48, {0x09, 0xC4, 0xFD, 0xF3}},
    };
    // Each kind gets a fresh 100-reading logger and its own server.
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.kind);
        auto server = ServeUsb(MakeLogger(l.kind, 100));
        UsbPeer usb(server->Path());
        ASSERT_TRUE(usb.Connected());
        const Bytes r = usb.Command(kUsbSummary, std::uint32_t(UsbBodyLength(l.kind)));
        // A kind-4 reply must be exactly 7 + 50 = 57 bytes.
        ASSERT_EQ(r.size(), 7 + UsbBodyLength(l.kind));
        EXPECT_EQ(Slice(r, 0, 7), kUsbSummary);
        // The 11-byte identity fills bytes 7 to 17 directly after the echo.
        EXPECT_EQ(std::string(r.begin() + 7, r.begin() + 18), SampleIdentity(l.kind).toStdString());
        EXPECT_EQ(Slice(r, 19, 6), (Bytes{0, 8, 1, 6, 26, 20}));        // 2026-06-01 08:00
        // 99 intervals of 5 minutes is 495 minutes, so 08:00 becomes 16:15.
        EXPECT_EQ(Slice(r, l.stop, 6), (Bytes{15, 16, 1, 6, 26, 20}));  // 99 x 5 min later
        // Kind 2 keeps the interval in one byte.
        EXPECT_EQ(Slice(r, l.interval, 2), l.kind == 2 ? (Bytes{5, 0}) : (Bytes{0, 5}));
        if (l.limits >= 0) {
            // 25.00 is 2500, which is 0x09C4. -5.25 is -525, which is 0x820D as sign and magnitude
            // (kind 1) and 0xFDF3 in two's complement (kinds 3 and 4).
            EXPECT_EQ(Slice(r, l.limits, 4), l.limitBytes);
        }
        if (l.humiLimits >= 0) {
            // 80 %RH is 8000, which is 0x1F40, and 30 %RH is 3000, which is 0x0BB8.
            EXPECT_EQ(Slice(r, l.humiLimits, 4), (Bytes{0x1F, 0x40, 0x0B, 0xB8}));
        }
        // Statistic pairs are decoded high byte first: maximum, then minimum, then average.
        EXPECT_EQ(wire::DecodeValue(r[l.stats], r[l.stats + 1]), recording->m_tempMax);
        EXPECT_EQ(wire::DecodeValue(r[l.stats + 2], r[l.stats + 3]), recording->m_tempMin);
        EXPECT_EQ(wire::DecodeValue(r[l.stats + 4], r[l.stats + 5]), recording->m_tempAvg);
        if (l.humiStats >= 0) {
            // Of the humidity statistics, only the maximum and the average (4 bytes on) are
            // checked.
            EXPECT_EQ(wire::DecodeValue(r[l.humiStats], r[l.humiStats + 1]), recording->m_humiMax);
            EXPECT_EQ(wire::DecodeValue(r[l.humiStats + 4], r[l.humiStats + 5]),
                      recording->m_humiAvg);
        }
        // Memory bytes in use: 2 per temperature, 4 per pair.
        EXPECT_EQ(wire::GetBE16(&r[l.count]), 100 * (l.kind == 4 ? 4 : 2));
    }
}

TEST_F(LoggerSimTest, UsbBlockReadDeliversTheMemoryBigEndian) {
    const struct {
        int kind;
        unsigned address, count;
    } blocks[] = {
        {4, 12, 32},   // pairs 3 to 10
        {2, 192, 32},  // the last 4 readings, then memory that holds none
        {3, 1, 6},     // an odd address starts inside a reading
    };
    for (const auto& b : blocks) {
        SCOPED_TRACE(b.address);
        auto server = ServeUsb(MakeLogger(b.kind, 100));
        UsbPeer usb(server->Path());
        const Bytes r = usb.Command(UsbBlock(b.address, b.count), b.count);
        ASSERT_EQ(r.size(), 7 + b.count);
        // Stops one byte short of the end, so every checked pair lies wholly in the reply; only
        // even addresses start a value.
        for (unsigned k = 0; k + 1 < b.count; ++k) {
            const unsigned a = b.address + k;
            // For the kind-4 case, addresses 12 to 42 are values 6 to 21, which are pairs 3 to 10.
            // For the kind-2 case, addresses 192 to 222 are readings 96 to 111, of which only 96
            // to 99 hold data.
            if (a % 2 == 0) {
                EXPECT_EQ(wire::DecodeValue(r[7 + k], r[8 + k]), Expected(b.kind, a)) << a;
            }
        }
        // The first byte is the low half of reading 0.
        if (b.address % 2) {
            // From address 1 the first byte is the low byte of value 0's hundredths. After it,
            // only addresses 2 and 4 are decoded.
            EXPECT_EQ(r[7], std::uint8_t(wire::RoundToHundredths(Expected(b.kind, 0))));
        }
    }
}

TEST_F(LoggerSimTest, UsbStatusReportsRunStateAndBatteryAndTheStopFormStops) {
    auto logger = MakeLogger(3, 100);
    // The battery is set before serving, so the first status reply already carries it.
    logger->SetBattery(5);
    auto server = ServeUsb(logger);
    UsbPeer usb(server->Path());
    Bytes r = usb.Command(kUsbStatus, 0);
    ASSERT_EQ(r.size(), 7u);
    // The status reply is 7 bytes: 5 echoed bytes, then the run state, then the battery.
    EXPECT_EQ(Slice(r, 0, 5), Slice(kUsbStatus, 0, 5));
    EXPECT_EQ(r[5], kSimStarted);
    EXPECT_EQ(r[6], 5);

    // The stopping form of the summary still returns the full kind-3 body of 40 bytes.
    r = usb.Command(kUsbSummaryStop, 40);
    ASSERT_EQ(r.size(), 47u);
    EXPECT_EQ(Slice(r, 0, 7), kUsbSummaryStop);
    EXPECT_EQ(wire::GetBE16(&r[44]), 200);  // stopping keeps the readings
    EXPECT_EQ(usb.Command(kUsbStatus, 0)[5], kSimNotStarted);
}

TEST_F(LoggerSimTest, UsbDescriptionIsReadBackAsWritten) {
    // A device sends its whole reply (echo and 50 bytes) whatever was asked; the faults cut it
    // to the count asked for or add bytes beyond it.
    const struct {
        bool cut, longer;
        std::size_t echoOnly, withText;
    } cases[] = {{false, false, 57, 57}, {true, false, 7, 55}, {false, true, 65, 65}};
    for (const auto& c : cases) {
        SimFaults faults;
        faults.cutReplies = c.cut;
        faults.longReplies = c.longer;
        auto server = ServeUsb(MakeLogger(4, 10), faults);
        UsbPeer usb(server->Path());
        Bytes write = {0xCA, 'D', 'E', 'S', 0, 0, 0};
        // The text is 50 bytes padded with zeros, so the written frame is 7 + 50 = 57 bytes.
        Bytes text(50, 0);
        std::memcpy(text.data(), "Cold room 7", 11);
        write.insert(write.end(), text.begin(), text.end());
        EXPECT_EQ(usb.Write(write), 57);  // nothing is read back

        // Read as the link reads it: the echo alone, then echo and 48 bytes.
        Bytes r = usb.Command(kUsbDescriptionRead, 0);
        EXPECT_EQ(r.size(), c.echoOnly);
        EXPECT_EQ(Slice(r, 0, 7), kUsbDescriptionRead);
        r = usb.Command(kUsbDescriptionRead, 48);
        ASSERT_EQ(r.size(), c.withText);
        // Only the 48 bytes the link asks for are compared, whichever fault shaped the reply.
        EXPECT_EQ(Slice(r, 7, 48), Slice(text, 0, 48));
    }
}

TEST_F(LoggerSimTest, UsbConfigurationRecordStartsANewMission) {
    // Interval 1 minute, limits 20.00 / -2.00 (and 70 / 20 %RH). A start 10 minutes back has
    // 11 readings; one an hour ahead is delayed with none.
    const struct {
        int kind;
        std::size_t length;
        // In seconds from the fixed clock. 600 seconds back at 1-minute readings spans minutes 0
        // to 10, which is 11 readings.
        int startOffset;
        int runState;
        int readings;
    } cases[] = {
        {3, 40, -600, kSimStarted, 11},
        {4, 42, 3600, kSimStartDelayed, 0},
        {1, 40, -600, kSimStarted, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto server = ServeUsb(MakeLogger(c.kind, 100));
        UsbPeer usb(server->Path());
        // The record carries the computer's clock, which the logger takes: a fixed one keeps
        // the test away from the real day and its daylight-saving changes.
        const time64 now = MakeLocalTime({2026, 11, 1, 8, 0, 0});
        LocalFields start, clock;
        // The start goes into the record at byte 18, and the computer clock goes in after the
        // interval (kind 1) or before it (the other kinds).
        BreakDownLocalTime(now + c.startOffset, start);
        BreakDownLocalTime(now, clock);
        // Kinds 1 and 3 use 40 bytes; kind 4 adds its humidity limits in bytes 38 to 41, giving
        // 42.
        Bytes record(c.length, 0);
        const Bytes head = {0xC5, 0xBA, 0x51, 0x17, 0, 0, 0};
        std::copy(head.begin(), head.end(), record.begin());
        const QByteArray id = SampleIdentity(c.kind).toLatin1();
        std::memcpy(&record[7], id.constData(), 11);
        wire::EncodeClock(&record[18], start);
        Bytes limits;
        if (c.kind == 1) {
            wire::PutBE16(&record[25], 1);
            // 2000 and -200 are 20.00 and -2.00 in hundredths; kind 1 stores them as sign and
            // magnitude, the other kinds as two's complement.
            wire::PutBE16(&record[27], wire::SignMagnitude(2000));
            wire::PutBE16(&record[29], wire::SignMagnitude(-200));
            wire::EncodeClock(&record[31], clock);
            limits = Slice(record, 27, 4);
        } else {
            wire::EncodeClock(&record[25], clock);
            wire::PutBE16(&record[32], 1);
            wire::PutBE16(&record[34], 2000);
            wire::PutBE16(&record[36], std::uint16_t(-200));
            if (c.kind == 4) {
                wire::PutBE16(&record[38], 7000);
                wire::PutBE16(&record[40], 2000);
            }
            limits = Slice(record, 34, c.kind == 4 ? 8 : 4);
        }
        // Asking for no body reads back exactly the accepted count, which must be the whole
        // record.
        EXPECT_EQ(usb.Command(record, 0), record);  // the echo the link checks

        const Bytes r = usb.Command(kUsbSummary, std::uint32_t(UsbBodyLength(c.kind)));
        ASSERT_EQ(r.size(), 7 + UsbBodyLength(c.kind));
        start.second = 0;
        Bytes stamp(6);
        // The expected 6-byte stamp is built from the start with its seconds cleared.
        wire::EncodeStamp(stamp.data(), start);
        EXPECT_EQ(Slice(r, 19, 6), stamp);
        // These offsets match the summary layouts: interval at 25 or 32, limits at 27 or 34, and
        // the count at 54 for kind 4, otherwise 44.
        EXPECT_EQ(Slice(r, c.kind == 1 ? 25 : 32, 2), BE(1));
        EXPECT_EQ(Slice(r, c.kind == 1 ? 27 : 34, limits.size()), limits);
        // 11 readings are 22 bytes for kinds 1 and 3; the delayed kind-4 mission has 0.
        EXPECT_EQ(wire::GetBE16(&r[c.kind == 4 ? 54 : 44]), c.readings * (c.kind == 4 ? 4 : 2));
        EXPECT_EQ(usb.Command(kUsbStatus, 0)[5], c.runState);
    }
}

TEST_F(LoggerSimTest, SerialSummaryFrameCarriesTheCountInReadings) {
    const struct {
        int kind;
        std::uint8_t length;
        // Fields sit one byte later than in the USB reply, because the frame head is 8 bytes
        // against the USB echo of 7.
        int interval, stats, count, status;
    } layouts[] = {
        {2, 35, 26, 34, 40, 42},
        {3, 41, 33, 39, 45, 48},
        {4, 51, 33, 43, 55, 58},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.kind);
        auto server = ServeSerial(MakeLogger(l.kind, 300));
        SerialPeer line(server->Path());
        ASSERT_TRUE(line.Opened());
        line.Send(kSerialSummary);
        const Bytes f = line.Frame();
        // The frame is 10 bytes more than its length byte, so kind 2 gives 45 bytes.
        ASSERT_EQ(f.size(), 10u + l.length);
        EXPECT_EQ(Slice(f, 0, 7), kSerialSummary);
        EXPECT_EQ(f[7], l.length);
        EXPECT_TRUE(wire::FrameChecksumGood(f.data()));
        EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 19), SampleIdentity(l.kind).toStdString());
        EXPECT_EQ(Slice(f, 20, 6), (Bytes{0, 8, 1, 6, 26, 20}));
        EXPECT_EQ(l.kind == 2 ? f[l.interval] : wire::GetLE16(&f[l.interval]), 5);
        // Serial values are little-endian, so the high byte is the second one.
        EXPECT_EQ(wire::DecodeValue(f[l.stats + 1], f[l.stats]), recording->m_tempMax);
        // The count here is in readings (300), not the memory bytes the USB summary gives.
        EXPECT_EQ(wire::GetLE16(&f[l.count]), 300);
        EXPECT_EQ(f[l.status], kSimStarted);
    }
}

TEST_F(LoggerSimTest, SerialDataStreamCoversEveryReadingAndRestartsWhereAsked) {
    // The largest recording needs more than the 16 address bits: its frame addresses wrap.
    const struct {
        int kind;
        int count;
        std::size_t length;
    } cases[] = {{2, 37, 32}, {3, 70, 64}, {4, 20000, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto server = ServeSerial(MakeLogger(c.kind, c.count));
        SerialPeer line(server->Path());
        line.Send(kSerialSummary);
        ASSERT_FALSE(line.Frame().empty());
        // Code 0xFF from address 0 starts the data stream after the summary.
        line.Send(SerialDataRequest(0, 0xFF));

        auto check = [&](const Bytes& f, unsigned address) {
            ASSERT_EQ(f.size(), 10 + c.length);
            EXPECT_EQ(Slice(f, 0, 4), Bytes(wire::kHeadData, wire::kHeadData + 4));
            ASSERT_EQ(wire::GetLE16(&f[4]), address % 0x10000);
            EXPECT_EQ(f[6], 0);
            EXPECT_EQ(f[7], c.length);
            EXPECT_TRUE(wire::FrameChecksumGood(f.data()));
            // A failed ASSERT returns only from the lambda; ASSERT_NO_FATAL_FAILURE below carries
            // it out to stop the loop.
            for (unsigned k = 0; k < c.length; k += 2)
                ASSERT_EQ(wire::DecodeValue(f[9 + k], f[8 + k]), Expected(c.kind, address + k))
                    << address + k;
        };
        // For example, kind 2 holds 37 × 2 = 74 bytes, so frames at 0, 32 and 64 are expected, the
        // last one padded with zeros past 74.
        const unsigned end = unsigned(c.count) * (c.kind == 4 ? 4 : 2);
        for (unsigned address = 0; address < end; address += unsigned(c.length)) {
            const Bytes f = line.Frame();
            ASSERT_NO_FATAL_FAILURE(check(f, address));
            // What the program sends after 17000 readings changes nothing in the stream.
            if (address == 0)
                for (int i = 0; i < 4; ++i) line.Send(SerialDataRequest(0, 0x20));
        }
        // A stalled download asks again from the start of the last frame, by its low 16 bits.
        const unsigned last = (end - 1) / unsigned(c.length) * unsigned(c.length);
        line.Send(SerialDataRequest(last % 0x10000, 0xFF));
        check(line.Frame(), last);
    }
}

TEST_F(LoggerSimTest, SerialFaultsShapeTheReplies) {
    // Each case uses a 10-reading kind-3 logger, whose summary frame is 51 bytes.
    SimFaults badChecksum, junk, slow;
    badChecksum.badChecksum = true;
    junk.junkBytes = 5;
    slow.split = true;
    slow.realPace = true;
    for (const SimFaults& faults : {badChecksum, junk, slow}) {
        auto server = ServeSerial(MakeLogger(3, 10), faults);
        SerialPeer line(server->Path());
        line.Send(kSerialSummary);
        // Raw is used instead of Frame so that the junk bytes ahead of the frame stay visible; a
        // split reply is collected across reads.
        const Bytes raw = line.Raw(std::size_t(faults.junkBytes) + 51);
        ASSERT_EQ(raw.size(), std::size_t(faults.junkBytes) + 51);
        // Junk never holds 0xFF, so it cannot be mistaken for a frame head.
        for (int i = 0; i < faults.junkBytes; ++i) EXPECT_NE(raw[std::size_t(i)], 0xFF);
        const Bytes f = Slice(raw, std::size_t(faults.junkBytes), 51);
        EXPECT_EQ(Slice(f, 0, 7), kSerialSummary);
        const std::uint32_t sum = wire::Checksum(f.data(), 49);
        // The checksum covers the first 49 bytes and is stored little-endian in the last two; a
        // bad one is one more, wrapping at 16 bits.
        EXPECT_EQ(wire::GetLE16(&f[49]), std::uint16_t(faults.badChecksum ? sum + 1 : sum));
    }
}

TEST_F(LoggerSimTest, RemovalAfterReadingsPullsTheLoggerOut) {
    SimFaults faults;
    // The logger is pulled once 20 readings have been sent.
    faults.removeAfter = 20;
    {
        auto server = ServeUsb(MakeLogger(2, 100), faults);
        UsbPeer usb(server->Path());
        // A 32-byte kind-2 block is 16 readings, under the limit of 20.
        EXPECT_EQ(usb.Command(UsbBlock(0, 32), 32).size(), 39u);
        EXPECT_TRUE(QFileInfo::exists(server->Path()));
        EXPECT_EQ(usb.Command(UsbBlock(32, 32), 32).size(), 39u);  // readings 16 to 31 arrive
        EXPECT_TRUE(usb.Closed());
        // After removal the server deletes its socket file as well as closing the connection.
        EXPECT_FALSE(QFileInfo::exists(server->Path()));
        EXPECT_TRUE(server->Removed());
    }
    {
        auto server = ServeSerial(MakeLogger(2, 100), faults);
        SerialPeer line(server->Path());
        line.Send(kSerialSummary);
        ASSERT_FALSE(line.Frame().empty());
        line.Send(SerialDataRequest(0, 0xFF));
        // Two frames of 16 readings reach 20; the line hangs up after them.
        EXPECT_EQ(line.Frame().size(), 42u);
        EXPECT_EQ(line.Frame().size(), 42u);
        EXPECT_TRUE(line.Frame().empty());
        // After removal the serial path is no longer a symbolic link.
        EXPECT_FALSE(QFileInfo(server->Path()).isSymLink());
    }
}

TEST_F(LoggerSimTest, CommandLineRefusesWhatTheLoggerCannotHold) {
    SampleSpec spec;
    spec.kind = 1;
    spec.count = 10;
    GenerateSampleRecording(*recording, spec);
    const QString kind1 = dir.filePath(QStringLiteral("k1.mvrd"));
    {
        // The scope closes the file before the command line reads it.
        CRecordingFile file(*recording);
        ASSERT_TRUE(file.Open(kind1, CRecordingFile::kModeWrite));
        ASSERT_TRUE(file.WriteRecording());
        file.Close();
    }
    const QString d = dir.path();
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--serial", "3", "--dir", d, "--file", kind1}, "kind-1 logger has no serial line"},
        {{"--usb", "0", "--dir", d, "--kind", "4", "--count", "16384"}, "at most 16383"},
        {{"--usb", "0", "--dir", d, "--kind", "2", "--count", "9", "--interval", "300"},
         "255 minutes"},
        {{"--dir", d, "--kind", "4", "--count", "9"}, "--usb I or --serial N"},
        {{"--usb", "0", "--dir", d, "--file", kind1, "--kind", "4"}, "choose one recording"},
        {{"--usb", "0", "--dir", d, "--kind", "3", "--count", "9", "--junk", "4"}, "serial faults"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = RunLoggerSim(
            c.args, out, err, [](SimServer&) { ADD_FAILURE() << "served what it should refuse"; });
        // Status 2 is the refusal expected in every case, with the reason written to err.
        EXPECT_EQ(status, 2);
        std::rewind(err);
        // Zero-filled and read to at most 4095 bytes, so strstr always finds a terminating NUL.
        char text[4096] = {};
        EXPECT_GT(std::fread(text, 1, sizeof text - 1, err), 0u);
        EXPECT_NE(std::strstr(text, c.message), nullptr) << text;
        std::fclose(out);
        std::fclose(err);
    }
    // The refused serial case for port 3 must not have left its COM3 link behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("com/COM3"))));
}

}  // namespace
