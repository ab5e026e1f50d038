// The serial port classes against real pseudo-terminals: the test holds the master side and
// plays the logger; MOLVANE_SIM_DIR/com/COM<n> links to the slave the port opens.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "link/comport/com_port.h"

using namespace DuRuva;
using Bytes = std::vector<unsigned char>;

namespace {

// Generous: these bound a hang, they do not measure speed.
constexpr auto kDeadline = std::chrono::seconds(10);

// Collects what the reader thread delivers.
struct Receiver {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Bytes> chunks;
    size_t total = 0;

    static void Callback(void* value, const unsigned char* bytes, int count) {
        auto* self = static_cast<Receiver*>(value);
        std::lock_guard lock(self->mutex);
        self->chunks.emplace_back(bytes, bytes + count);
        self->total += static_cast<size_t>(count);
        self->arrived.notify_all();
    }

    // The chunks once `bytes` bytes have arrived in all; fails the test on the deadline.
    std::vector<Bytes> WaitFor(size_t bytes) {
        std::unique_lock lock(mutex);
        const bool ok = arrived.wait_for(lock, kDeadline, [&] { return total >= bytes; });
        EXPECT_TRUE(ok) << "received " << total << " of " << bytes << " bytes";
        return chunks;
    }

    size_t Total() {
        std::lock_guard lock(mutex);
        return total;
    }

    void Reset() {
        std::lock_guard lock(mutex);
        chunks.clear();
        total = 0;
    }
};

Bytes Join(const std::vector<Bytes>& chunks) {
    Bytes all;
    for (const Bytes& c : chunks) all.insert(all.end(), c.begin(), c.end());
    return all;
}

// Every byte value, so any input or output processing left on the line shows.
Bytes Pattern(size_t size, unsigned seed = 0) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<unsigned char>((i * 7 + seed) & 0xFF);
    return b;
}

void WriteFd(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ASSERT_GT(n, 0) << "errno " << errno;
        done += static_cast<size_t>(n);
    }
}

Bytes ReadFd(int fd, size_t size) {
    Bytes b(size);
    size_t done = 0;
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (done < size && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, b.data() + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    b.resize(done);
    return b;
}

class ComPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("com")));
        qputenv("MOLVANE_SIM_DIR", m_dir.path().toLocal8Bit());
    }

    void TearDown() override {
        for (auto& [n, fd] : m_masters)
            if (fd >= 0) ::close(fd);
        qunsetenv("MOLVANE_SIM_DIR");
    }

    // A pseudo-terminal linked as COMn; returns its master side.
    int AddPort(int n) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        char slave[128] = {};
        EXPECT_EQ(::ptsname_r(master, slave, sizeof slave), 0);
        const QString link = m_dir.path() + QStringLiteral("/com/COM") + QString::number(n);
        EXPECT_TRUE(QFile::link(QString::fromLocal8Bit(slave), link));
        m_masters[n] = master;
        return master;
    }

    // Hangs up the line, as an unplugged adapter would.
    void RemovePort(int n) {
        ::close(m_masters[n]);
        m_masters[n] = -1;
    }

    void OpenWithReceiver(CComPort& port, int n, Receiver& receiver) {
        port.SetReceiveCallback(&Receiver::Callback, &receiver);
        port.Open(n, 2, 9600, CSerialPort::NoParity, 8, CSerialPort::OneStopBit,
                  CSerialPort::NoFlowControl);
        ASSERT_TRUE(port.IsOpen());
        ASSERT_NE(port.GetSerialPort(), nullptr);
        ASSERT_TRUE(port.GetSerialPort()->IsOpen());
    }

    QTemporaryDir m_dir;
    std::map<int, int> m_masters;
};

TEST_F(ComPortTest, LineCarriesEveryByteUnchangedBothWays) {
    const int master = AddPort(1);
    Receiver receiver;
    CComPort port;
    OpenWithReceiver(port, 1, receiver);

    // Control characters, CR, LF, XON/XOFF and 0xFF must pass as they are (a raw line).
    const Bytes request = Pattern(256);
    WriteFd(master, request);
    EXPECT_EQ(Join(receiver.WaitFor(request.size())), request);

    // More than the terminal buffers hold, so Write has to wait for the line to drain. An
    // echo of the request would show up here ahead of the reply.
    const Bytes reply = Pattern(64 * 1024, 3);
    Bytes seen;
    std::thread logger([&] { seen = ReadFd(master, reply.size()); });
    EXPECT_EQ(port.Write(reply.data(), static_cast<int>(reply.size())),
              static_cast<int>(reply.size()));
    logger.join();
    EXPECT_EQ(seen, reply);
}

TEST_F(ComPortTest, ChunkEndsWhenLineGoesQuietOrBufferFills) {
    const int master = AddPort(1);
    Receiver receiver;
    CComPort port;
    OpenWithReceiver(port, 1, receiver);

    // A logger sends a reply in bursts with short gaps; pieces well inside the quiet interval
    // still make one chunk.
    const struct {
        size_t size;
        int pieces;
        std::vector<size_t> chunks;
    } cases[] = {
        {1, 1, {1}},
        {600, 1, {600}},
        {600, 3, {600}},
        {2048, 1, {2048}},       // exactly one full buffer
        {3000, 1, {2048, 952}},  // a full buffer is handed on at once, the rest after the pause
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes in " << c.pieces << " pieces");
        receiver.Reset();
        const Bytes reply = Pattern(c.size, static_cast<unsigned>(c.size));
        const size_t piece = c.size / c.pieces;
        for (int i = 0; i < c.pieces; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto first = reply.begin() + static_cast<std::ptrdiff_t>(i * piece);
            WriteFd(master, Bytes(first, i + 1 == c.pieces ? reply.end() : first + piece));
        }
        const std::vector<Bytes> chunks = receiver.WaitFor(reply.size());
        std::vector<size_t> sizes;
        for (const Bytes& chunk : chunks) sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.chunks);
        EXPECT_EQ(Join(chunks), reply);
    }
}

TEST_F(ComPortTest, CloseStopsReaderAndBlockedWriter) {
    const int master = AddPort(1);
    Receiver receiver;
    CComPort port;
    OpenWithReceiver(port, 1, receiver);

    // Nobody reads the master, so this write fills the line and blocks until Close cuts it off.
    const Bytes flood = Pattern(1024 * 1024);
    int written = -1;
    std::thread writer([&] { written = port.Write(flood.data(), static_cast<int>(flood.size())); });

    // Bytes in flight while closing: the reader is gathering when it is told to stop.
    WriteFd(master, Pattern(10));
    port.Close();
    writer.join();
    EXPECT_EQ(written, 0);
    EXPECT_FALSE(port.IsOpen());

    const size_t atClose = receiver.Total();
    (void)!::write(master, "late", 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(receiver.Total(), atClose) << "callback ran after Close returned";

    port.Close();
    EXPECT_EQ(port.Write("x", 1), 0);
}

TEST_F(ComPortTest, NeverOpenedOrMissingPortStaysClosed) {
    CComPort port;
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Write("x", 1), 0);

    port.Open(5);  // no such port
    EXPECT_FALSE(port.IsOpen());
    ASSERT_NE(port.GetSerialPort(), nullptr);
    EXPECT_FALSE(port.GetSerialPort()->IsOpen());
    EXPECT_EQ(port.Write("x", 1), 0);
    port.Close();
}

TEST_F(ComPortTest, EnumerationTellsHeldFromFreePorts) {
    AddPort(1);
    AddPort(2);
    CComPort holder;
    holder.Open(1);
    ASSERT_TRUE(holder.IsOpen());

    CComPort other;
    EXPECT_EQ(other.EnumeratePorts(), 1);
    EXPECT_FALSE(other.IsPortAvailable(1));  // held
    EXPECT_TRUE(other.IsPortAvailable(2));
    EXPECT_FALSE(other.IsPortAvailable(3));  // missing

    other.Open(1);
    EXPECT_FALSE(other.IsOpen()) << "a held port opened twice";

    // Enumeration let go of the free port, and closing lets go of the held one.
    other.Open(2);
    EXPECT_TRUE(other.IsOpen());
    other.Close();
    holder.Close();
    other.Open(1);
    EXPECT_TRUE(other.IsOpen());
}

// A read that finds nothing must say so (EAGAIN), not return 0 as at a hang-up: VMIN=1. The
// master side of a pseudo-terminal reads its slave's settings.
TEST_F(ComPortTest, LineReadsWaitForAByteSoOnlyAHangUpEndsTheReader) {
    const int master = AddPort(1);
    Receiver receiver;
    CComPort port;
    OpenWithReceiver(port, 1, receiver);
    termios tio{};
    ASSERT_EQ(::tcgetattr(master, &tio), 0);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    // Bytes flushed before they are read leave the reader waiting.
    for (int i = 0; i < 20; ++i) {
        WriteFd(master, Pattern(4));
        ::tcflush(master, TCOFLUSH);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(port.IsReaderFinished());
}

TEST_F(ComPortTest, DeviceGoneEndsReader) {
    const int master = AddPort(1);
    Receiver receiver;
    CComPort port;
    OpenWithReceiver(port, 1, receiver);
    WriteFd(master, Pattern(8));
    receiver.WaitFor(8);
    EXPECT_FALSE(port.IsReaderFinished());

    RemovePort(1);
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!port.IsReaderFinished() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(port.IsReaderFinished());
    EXPECT_EQ(port.Write("x", 1), 0);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

}  // namespace
