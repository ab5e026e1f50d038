#include "link/comport/com_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/log.h"
#include "platform/sim_dir.h"

namespace DuRuva {

CReadComThread::CReadComThread(CComPort& owner) : m_owner(owner) {}

CReadComThread::~CReadComThread() {
    Join();
}

bool CReadComThread::Start(int fd, int wakeFd) {
    m_fd = fd;
    m_wakeFd = wakeFd;
    try {
        m_thread = std::thread(&CReadComThread::Run, this);
    } catch (const std::system_error&) {
        qCDebug(lcSerial, "CreateThread failed.");
        return false;
    }
    return true;
}

void CReadComThread::Join() {
    if (m_thread.joinable()) m_thread.join();
}

void CReadComThread::Run() {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    int gathered = 0;
    bool deviceGone = false;
    for (;;) {
        // Idle: wait without limit. Gathering: a quiet line for the read interval ends the chunk,
        // so a reply sent in one piece is handed on in one piece.
        const int r = ::poll(fds, 2, gathered > 0 ? CComPort::kReadIntervalMs : -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            qCDebug(lcSerial, "Failed in call to WaitCommEvent");
            deviceGone = true;
            break;
        }
        // Closing drops a half-gathered chunk: the owner wants no callback once Close returns.
        if (fds[1].revents != 0) break;
        if (r == 0) {
            m_owner.Deliver(m_buffer, gathered);
            gathered = 0;
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            const ssize_t n = ::read(m_fd, m_buffer + gathered, sizeof m_buffer - gathered);
            if (n > 0) {
                m_lastCount = static_cast<int>(n);
                gathered += m_lastCount;
                if (gathered == static_cast<int>(sizeof m_buffer)) {
                    m_owner.Deliver(m_buffer, gathered);
                    gathered = 0;
                }
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            // Nothing to read without a hang-up: the bytes poll saw were flushed meanwhile.
            if (n == 0 && (fds[0].revents & (POLLHUP | POLLERR)) == 0) continue;
            // A hang-up or EIO: the adapter was unplugged, the simulator went.
            if (n < 0) qCDebug(lcSerial, "Failed in call to ReadFile");
            deviceGone = true;
            break;
        }
        // Hang-up or error without data: the device is gone, and poll would report it forever.
        deviceGone = true;
        break;
    }
    if (deviceGone) m_owner.Deliver(m_buffer, gathered);
    ::tcflush(m_fd, TCIFLUSH);
    m_finished = true;
}

CComPort::CComPort() = default;

CComPort::~CComPort() {
    Close();
}

void CComPort::SetReceiveCallback(ReceiveCallback callback, void* value) {
    m_receiveCallback = callback;
    m_callbackValue = value;
}

Status CComPort::Open(int port, int receiveMode, unsigned long baud, CSerialPort::Parity parity,
                      int dataBits, CSerialPort::StopBits stopBits, CSerialPort::FlowControl flow) {
    Close();
    std::lock_guard state(m_stateMutex);

    auto serial = std::make_unique<CSerialPort>();
    m_receiveMode = receiveMode;
    serial->Open(port, baud, parity, dataBits, stopBits, flow, receiveMode != 0);
    m_portNumber = port;
    // The driver sizes its own queues and the reader thread keeps up at serial speeds, so
    // there is no queue size or thread priority worth forcing here.
    if (!serial->IsOpen()) {
        // Kept, closed, so the caller can ask it IsOpen.
        const Status why = serial->OpenStatus();
        std::lock_guard write(m_writeMutex);
        m_port = std::move(serial);
        return why;
    }
    serial->Purge();

    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        qCDebug(lcSerial, "Failed to create the comms reader's wake-up event, errno:%d", errno);
        const Status why = Status::FromErrno();
        serial->Close();
        std::lock_guard write(m_writeMutex);
        m_port = std::move(serial);
        return why;
    }

    auto reader = std::make_unique<CReadComThread>(*this);
    if (!reader->Start(serial->Descriptor(), wakeFd)) {
        ::close(wakeFd);
        serial->Close();
        std::lock_guard write(m_writeMutex);
        m_port = std::move(serial);
        return Status(StatusCode::kIoError);
    }

    std::lock_guard write(m_writeMutex);
    m_port = std::move(serial);
    m_wakeFd = wakeFd;
    m_reader = std::move(reader);
    m_open = true;
    return Status::Ok();
}

void CComPort::Close() {
    std::lock_guard state(m_stateMutex);
    if (!m_port || !m_port->IsOpen()) return;

    m_open = false;
    // Wakes the reader and any Write blocked on a full line; both poll the wake descriptor.
    const std::uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one))
        qCDebug(lcSerial, "Failed to wake the comms reader, errno:%d", errno);
    // Joined without the write lock: a receive callback may still be in Write.
    m_reader.reset();

    std::lock_guard write(m_writeMutex);
    m_port->Close();
    m_port.reset();
    ::close(m_wakeFd);
    m_wakeFd = -1;
}

void CComPort::ClearReceive() {
    // Under the state lock: a hot-plug thread may be closing the port at this moment.
    std::lock_guard state(m_stateMutex);
    if (m_port) m_port->ClearReceive();
}

bool CComPort::IsOpen() const {
    return m_open;
}

bool CComPort::IsReaderFinished() const {
    std::lock_guard state(m_stateMutex);
    return m_reader && m_reader->Finished();
}

int CComPort::Write(const void* data, int count) {
    std::lock_guard write(m_writeMutex);
    if (!m_port || !m_port->IsOpen()) {
        qCDebug(lcSerial, "Failed in call to WriteFile");
        return 0;
    }
    return m_port->WriteAll(data, count, m_wakeFd);
}

int CComPort::EnumeratePorts() {
    int count = 0;
    for (int n = 1; n <= kMaxPorts; ++n) count += ProbePort(n) ? 1 : 0;
    return count;
}

bool CComPort::ProbePort(int n) {
    if (n < 1 || n > kMaxPorts) return false;
    const QByteArray path = SerialDevicePath(n).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    m_probeError = fd < 0 ? errno : 0;
    // A port another program of ours holds is open but locked: not available.
    const bool available = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    m_available[n] = available ? 1 : 0;
    return available;
}

bool CComPort::IsPortAvailable(int n) const {
    return n >= 1 && n <= kMaxPorts && m_available[n] != 0;
}

void CComPort::Deliver(const unsigned char* bytes, int count) {
    if (count > 0 && m_receiveCallback) m_receiveCallback(m_callbackValue, bytes, count);
}

}  // namespace DuRuva
