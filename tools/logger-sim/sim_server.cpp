/*
 * Serves a SimLogger to other processes over a Unix stream socket. SimServer holds the shared
 * logger, the faults, a wake pipe and a worker thread. Launch makes the pipe and runs Serve on the
 * thread; Stop sets the stop flag, writes a byte to the pipe so a waiting poll returns, joins the
 * thread and calls Release. SimUsbServer publishes the socket under its final name by a rename.
 * Messages are an op byte, a 32-bit little-endian length and a body: 'W' hands a command frame to
 * AnswerUsbFrame and is acknowledged with 'w', and 'R' collects the pending reply as 'r'.
 */
#include "sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/sim_dir.h"

SimServer::SimServer(std::shared_ptr<SimLogger> logger, const SimFaults& faults)
    : m_logger(std::move(logger)), m_faults(faults) {}

SimServer::~SimServer() {
    // The derived class has stopped the thread in its destructor; only the pipe is left.
    for (int& fd : m_wake)
        if (fd >= 0) ::close(fd);
}

bool SimServer::Launch(QString* error) {
    // Non-blocking, so the wake write in Stop never blocks.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = QStringLiteral("cannot make a pipe: %1").arg(strerror(errno));
        return false;
    }
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void SimServer::Stop() {
    // A second Stop, such as the destructor's after a failed Start, does nothing.
    if (m_stopped) return;
    m_stopped = true;
    m_stopping.store(true);
    if (m_wake[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    // Release runs after the join, so the thread no longer uses the listening socket.
    Release();
}

void SimServer::PullOut() {
    m_removed.store(true);
    Unpublish();
}

void SimServer::Unpublish() {
    // The exchange lets only the first of PullOut and Release unlink the socket.
    if (m_published.exchange(false)) ::unlink(QFile::encodeName(m_path).constData());
}

// ---- USB ----

namespace {

// A longer announced message ends the connection.
constexpr std::uint32_t kMaxMessage = 1u << 20;
// Bytes a long reply delivers beyond the whole reply.
constexpr std::size_t kLongReplyExtra = 8;

std::uint32_t GetLE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

bool FillAddress(const QByteArray& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path needs room for its terminating zero byte.
    if (std::size_t(path.size()) >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

// Someone answers at the socket: another simulator serves it.
bool SocketAnswers(const QByteArray& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A successful connect means a live listener; a refused one means a socket left behind.
    const bool answers = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return answers;
}

}  // namespace

// Per connection: bytes not yet handled, and the reply of the last write that waits for a read.
struct SimUsbServer::Client {
    int fd = -1;
    std::vector<std::uint8_t> in;
    SimUsbReply reply;
};

SimUsbServer::SimUsbServer(std::shared_ptr<SimLogger> logger, const SimFaults& faults)
    : SimServer(std::move(logger), faults) {}

SimUsbServer::~SimUsbServer() {
    Stop();
}

bool SimUsbServer::Start(const QString& dir, unsigned index, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        Stop();
        return false;
    };
    // Refused without fail, because fail's Stop would end the server already running.
    if (m_listen >= 0) {
        if (error) *error = QStringLiteral("already serving at %1").arg(m_path);
        return false;
    }
    // Checked before anything is made on disk.
    const QString refusal = SimRefusal(m_logger->Summary(), SimLine::kUsb);
    if (!refusal.isEmpty()) return fail(refusal);
    if (dir.isEmpty()) return fail(QStringLiteral("no folder to serve in"));
    if (!QDir().mkpath(dir + QStringLiteral("/usb")))
        return fail(QStringLiteral("cannot make the folder %1/usb").arg(dir));

    m_path = SimUsbSocketPath(dir, index);
    const QByteArray path = QFile::encodeName(m_path);
    // Made under a name of its own and renamed into place, so that the socket appears ready
    // to connect.
    const QByteArray temporary =
        QFile::encodeName(dir + QStringLiteral("/usb/.%1.%2").arg(index).arg(::getpid()));
    sockaddr_un addr;
    // Both paths are checked; addr ends up holding the temporary name, which is the one bound.
    if (!FillAddress(path, addr) || !FillAddress(temporary, addr))
        return fail(QStringLiteral("the path %1 is too long for a socket").arg(m_path));

    struct stat st;
    // lstat, so a symbolic link at the path is not followed.
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail(QStringLiteral("%1 exists and is no socket").arg(m_path));
        if (SocketAnswers(path))
            return fail(QStringLiteral("another logger is served at %1").arg(m_path));
        ::unlink(path.constData());  // left behind by a simulator that ended abruptly
    }

    m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return fail(QStringLiteral("cannot make a socket: %1").arg(strerror(errno)));
    ::unlink(temporary.constData());
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 16) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        ::unlink(temporary.constData());
        return fail(QStringLiteral("cannot listen at %1: %2").arg(m_path, why));
    }
    // Launch fills in error itself.
    if (!Launch(error)) {
        ::unlink(temporary.constData());
        Stop();
        return false;
    }
    // Set before the rename, because the serving thread is already running and may unpublish the
    // socket.
    m_published = true;
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(strerror(errno));
        m_published = false;
        ::unlink(temporary.constData());
        return fail(QStringLiteral("cannot place the socket at %1: %2").arg(m_path, why));
    }
    return true;
}

void SimUsbServer::Release() {
    if (m_listen >= 0) ::close(m_listen);
    m_listen = -1;
    Unpublish();
}

bool SimUsbServer::Send(int fd, char op, const std::uint8_t* bytes, std::size_t length) {
    // The message is the op byte, the 4-byte length, and the bytes.
    std::vector<std::uint8_t> message(5 + length);
    message[0] = std::uint8_t(op);
    PutLE32(message.data() + 1, std::uint32_t(length));
    if (length) std::memcpy(message.data() + 5, bytes, length);
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A closed peer, an error, or the send timeout set at accept ends the connection.
        if (n <= 0) return false;
        sent += std::size_t(n);
    }
    return true;
}

bool SimUsbServer::HandleMessages(Client& c) {
    std::size_t used = 0;
    // Handles every complete message in the buffer; used marks consumed bytes, which are erased
    // once at the end.
    while (c.in.size() - used >= 5) {
        const std::uint8_t* m = c.in.data() + used;
        const std::uint32_t length = GetLE32(m + 1);
        if (length > kMaxMessage) return false;
        if (c.in.size() - used < 5 + std::size_t(length)) break;
        used += 5 + length;
        // A silent logger consumes messages but answers none.
        if (m_faults.silent) continue;
        const std::uint8_t* body = m + 5;
        if (m[0] == 'W') {
            // Each write replaces the pending reply, so a reply never read is lost.
            c.reply = AnswerUsbFrame(*m_logger, body, length);
            std::uint8_t accepted[4];
            PutLE32(accepted, length);
            if (!Send(c.fd, 'w', accepted, 4)) return false;
        } else if (m[0] == 'R' && length >= 4) {
            const std::size_t wanted = GetLE32(body);
            // A device does not know how much the host asked for: it sends its whole reply,
            // once. The faults cut it to what was asked, as a kinder chip would, or add bytes.
            std::vector<std::uint8_t> delivered(std::move(c.reply.bytes));
            const std::size_t whole = delivered.size();
            // For example, if the whole reply is 71 bytes and 64 are wanted, cutting delivers 64,
            // and a long reply delivers max(64, 71) + 8 = 79.
            if (m_faults.cutReplies) delivered.resize(std::min(wanted, whole));
            if (m_faults.longReplies) delivered.resize(std::max(wanted, whole) + kLongReplyExtra);
            c.reply.bytes.clear();
            if (!Send(c.fd, 'r', delivered.data(), delivered.size())) return false;
            if (c.reply.block && delivered.size() > 7) {
                // Readings are counted from the bytes that belong to the reply, never from added
                // ones. For example, 71 bytes cut to 64 carry 57 bytes after the echo.
                const std::size_t carried = std::min(delivered.size(), whole) - 7;
                m_readingsSent += int(carried / std::size_t(m_logger->ReadingBytes()));
            }
            // A second read before the next write gets an empty 'r'.
            c.reply.block = false;
        } else {
            return false;
        }
    }
    c.in.erase(c.in.begin(), c.in.begin() + std::ptrdiff_t(used));
    return true;
}

void SimUsbServer::Serve() {
    std::vector<std::unique_ptr<Client>> clients;
    auto removalDue = [this] {
        return m_faults.removeAfter > 0 && m_readingsSent >= m_faults.removeAfter;
    };
    while (!Stopping()) {
        std::vector<pollfd> fds;
        // Index 0 is the wake pipe, 1 the listening socket, and 2 + i client i.
        fds.push_back({WakeFd(), POLLIN, 0});
        fds.push_back({m_listen, POLLIN, 0});
        for (const auto& c : clients) fds.push_back({c->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (Stopping()) break;

        // Only clients present at poll time are handled; ones accepted later are appended after
        // them.
        const std::size_t polled = clients.size();
        for (std::size_t i = 0; i < polled; ++i) {
            Client& c = *clients[i];
            if (!(fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            std::uint8_t buffer[4096];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            // n == 0 means the peer closed the connection.
            bool keep = n > 0;
            if (keep) {
                c.in.insert(c.in.end(), buffer, buffer + n);
                keep = HandleMessages(c);
            }
            if (!keep) {
                ::close(c.fd);
                c.fd = -1;
            }
            // Once removal is due, no further client is served this round.
            if (removalDue()) break;
        }
        clients.erase(
            std::remove_if(clients.begin(), clients.end(), [](const auto& c) { return c->fd < 0; }),
            clients.end());
        if (removalDue()) {
            // Pulled out: the socket goes and every connection with it.
            PullOut();
            break;
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A program that stops reading must not hold the logger's thread for ever.
                const timeval timeout{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                auto c = std::make_unique<Client>();
                c->fd = fd;
                clients.push_back(std::move(c));
            }
        }
    }
    for (const auto& c : clients)
        if (c->fd >= 0) ::close(c->fd);
    // After a pull-out the listening socket is closed here, so a later Release finds -1.
    if (Removed()) {
        ::close(m_listen);
        m_listen = -1;
    }
}
