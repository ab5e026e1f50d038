#include "link/comport/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"
#include "platform/sim_dir.h"

namespace DuRuva {

namespace {

// Debug trace only, with the system's reason.
void Trace(const char* line) {
    qCDebug(lcSerial, "%s: %s", line, std::strerror(errno));
}

bool BaudConstant(unsigned long baud, speed_t& speed) {
    static constexpr struct {
        unsigned long baud;
        speed_t speed;
    } kRates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
        {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& rate : kRates) {
        if (rate.baud == baud) {
            speed = rate.speed;
            return true;
        }
    }
    return false;
}

bool ApplyLineSettings(termios& tio, unsigned long baud, CSerialPort::Parity parity, int dataBits,
                       CSerialPort::StopBits stopBits, CSerialPort::FlowControl flow) {
    speed_t speed;
    if (!BaudConstant(baud, speed)) return false;
    cfmakeraw(&tio);
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;

    // Never drop out of a read on a modem line change, and always receive.
    tio.c_cflag |= CLOCAL | CREAD;

    tio.c_cflag &= ~CSIZE;
    switch (dataBits) {
        case 5:
            tio.c_cflag |= CS5;
            break;
        case 6:
            tio.c_cflag |= CS6;
            break;
        case 7:
            tio.c_cflag |= CS7;
            break;
        case 8:
            tio.c_cflag |= CS8;
            break;
        default:
            return false;
    }

    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (parity) {
        case CSerialPort::NoParity:
            break;
        case CSerialPort::EvenParity:
            tio.c_cflag |= PARENB;
            break;
        case CSerialPort::OddParity:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case CSerialPort::MarkParity:
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case CSerialPort::SpaceParity:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
    }

    // termios has no 1.5 stop bits; the next longer setting keeps the receiver in step.
    if (stopBits == CSerialPort::OneStopBit)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;

    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    switch (flow) {
        case CSerialPort::NoFlowControl:
            break;
        // The line only knows RTS/CTS handshaking; DSR-based handshaking has no termios
        // setting, so those modes fall back to none (or to CTS where the output side uses it).
        case CSerialPort::CtsRtsFlowControl:
        case CSerialPort::CtsDtrFlowControl:
            tio.c_cflag |= CRTSCTS;
            break;
        case CSerialPort::DsrRtsFlowControl:
        case CSerialPort::DsrDtrFlowControl:
            break;
        case CSerialPort::XonXoffFlowControl:
            tio.c_iflag |= IXON | IXOFF;
            break;
    }

    // The descriptor is non-blocking and read only after poll() reports bytes. With VMIN=0 a
    // read finding nothing (a flush landing between poll and read) returns 0, as at end of
    // file; with VMIN=1 it says EAGAIN, and 0 is left to a hang-up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return true;
}

}  // namespace

CSerialException::CSerialException(int error) : m_error(error), m_text(std::strerror(error)) {}

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
    Close();
}

void CSerialPort::Open(int port, unsigned long baud, Parity parity, int dataBits, StopBits stopBits,
                       FlowControl flow, bool overlapped) {
    Close();
    m_openStatus = Status::Ok();

    const QByteArray path = SerialDevicePath(port).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another opener set the terminal's exclusive flag.
        m_openStatus = errno == ENOENT || errno == ENXIO || errno == ENODEV
                           ? Status(StatusCode::kNoDevice, errno)
                       : errno == EBUSY ? Status(StatusCode::kInUse, errno)
                                        : Status::FromErrno();
        Trace("Failed to open up the comms port");
        return;
    }
    // TIOCEXCL keeps other openers out, but root passes it; the flock is what tells our own
    // programs (and the port enumeration) that the port is held. The lock comes first so a
    // port someone else holds never gets its terminal flags touched.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        m_openStatus = errno == EWOULDBLOCK || errno == EBUSY ? Status(StatusCode::kInUse, errno)
                                                              : Status::FromErrno();
        Trace("Failed to open up the comms port");
        ::close(fd);
        return;
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        m_openStatus = Status::FromErrno();
        Trace("Failed in call to GetCommState");
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return;
    }
    if (!ApplyLineSettings(tio, baud, parity, dataBits, stopBits, flow) ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        m_openStatus = Status(StatusCode::kIoError, errno);
        Trace("Failed in call to SetCommState");
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return;
    }

    m_fd = fd;
    m_port = port;
    m_overlapped = overlapped;
    Purge();
}

void CSerialPort::Close() {
    if (m_fd < 0) return;
    // The exclusive flag belongs to the terminal, not to this descriptor: a pseudo-terminal
    // outlives our close and would otherwise refuse the next opener.
    ::ioctl(m_fd, TIOCNXCL);
    if (::close(m_fd) != 0)
        qCDebug(lcSerial, "Failed to close up the comms port, GetLastError:%d", errno);
    m_fd = -1;
}

void CSerialPort::ClearReceive() {
    if (m_fd >= 0 && ::tcflush(m_fd, TCIFLUSH) != 0) Trace("Failed in call to PurgeComm");
}

void CSerialPort::Purge() {
    if (m_fd >= 0 && ::tcflush(m_fd, TCIOFLUSH) != 0) Trace("Failed in call to PurgeComm");
}

int CSerialPort::Write(const void* data, int count) {
    return WriteAll(data, count, -1);
}

int CSerialPort::WriteAll(const void* data, int count, int cancelFd) {
    if (m_fd < 0 || data == nullptr || count <= 0) {
        if (count != 0) Trace("Failed in call to WriteFile");
        return 0;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, bytes + done, static_cast<size_t>(count - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        // The descriptor is non-blocking: wait until the line takes more, or the owner closes.
        // poll() ignores a negative descriptor, so no cancel descriptor means wait for the line.
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {cancelFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || fds[1].revents != 0) break;
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    }
    if (done < count) {
        Trace("Failed in call to WriteFile");
        return 0;
    }
    return done;
}

}  // namespace DuRuva
