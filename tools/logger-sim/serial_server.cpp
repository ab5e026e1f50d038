#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/sim_dir.h"
#include "sim_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// 9600 baud, ten bits a byte.
constexpr auto kByteTime = std::chrono::microseconds(1042);
// At the real pace bytes go out a few at a time, as from the bridge chip.
constexpr std::size_t kPacePiece = 8;
// Pause between the pieces of a split reply: long enough that the program reads them apart.
constexpr auto kSplitPause = std::chrono::milliseconds(2);
// How long a removal waits at most for the program to read what was sent.
constexpr int kDrainChecks = 500;
constexpr auto kDrainPause = std::chrono::milliseconds(2);

timespec ToTimespec(Clock::duration d) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}

}  // namespace

SimSerialServer::SimSerialServer(std::shared_ptr<SimLogger> logger, const SimFaults& faults)
    : SimServer(std::move(logger), faults) {}

SimSerialServer::~SimSerialServer() {
    Stop();
}

bool SimSerialServer::Start(const QString& dir, int port, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        Stop();
        return false;
    };
    if (m_master >= 0) {
        if (error) *error = QStringLiteral("already serving at %1").arg(m_path);
        return false;
    }
    const QString refusal = SimRefusal(m_logger->Summary(), SimLine::kSerial);
    if (!refusal.isEmpty()) return fail(refusal);
    if (dir.isEmpty()) return fail(QStringLiteral("no folder to serve in"));
    if (!QDir().mkpath(dir + QStringLiteral("/com")))
        return fail(QStringLiteral("cannot make the folder %1/com").arg(dir));
    m_path = SimSerialLinkPath(dir, port);

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0)
        return fail(QStringLiteral("cannot make a pseudo-terminal: %1").arg(strerror(errno)));
    if (const QString why = HoldSlave(); !why.isEmpty()) return fail(why);
    const QByteArray nameBytes = QFile::encodeName(m_slavePath);
    const char* const name = nameBytes.constData();

    const QByteArray link = QFile::encodeName(m_path);
    struct stat st;
    if (::lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return fail(QStringLiteral("%1 exists and is no link").arg(m_path));
        // A link left behind by a simulator that ended abruptly points nowhere (or, its
        // terminal number given out again, at ours); one to a live terminal is served.
        char target[PATH_MAX] = {};
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        struct stat targetStat;
        const bool stale =
            n > 0 && (std::strcmp(target, name) == 0 || ::stat(link.constData(), &targetStat) != 0);
        if (!stale)
            return fail(QStringLiteral("another logger is served at %1 (remove the link if no "
                                       "simulator runs)")
                            .arg(m_path));
        ::unlink(link.constData());
    }
    if (!Launch(error)) {
        Stop();
        return false;
    }
    m_published = true;
    if (::symlink(name, link.constData()) != 0) {
        m_published = false;
        return fail(QStringLiteral("cannot make the link %1: %2").arg(m_path, strerror(errno)));
    }
    return true;
}

bool SimSerialServer::ServeTerminal(int master, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        Stop();
        return false;
    };
    if (m_master >= 0) {
        if (error) *error = QStringLiteral("already serving");
        return false;
    }
    const QString refusal = SimRefusal(m_logger->Summary(), SimLine::kSerial);
    if (!refusal.isEmpty()) return fail(refusal);
    if (master < 0) return fail(QStringLiteral("no terminal to serve"));
    m_master = master;
    m_ownsMaster = false;
    if (const QString why = HoldSlave(); !why.isEmpty()) return fail(why);
    if (!Launch(error)) {
        Stop();
        return false;
    }
    return true;
}

QString SimSerialServer::HoldSlave() {
    char name[128];
    if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
        ::ptsname_r(m_master, name, sizeof name) != 0)
        return QStringLiteral("cannot find the terminal's slave side: %1").arg(strerror(errno));
    m_slavePath = QString::fromLocal8Bit(name);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio;
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
        return QStringLiteral("cannot open %1: %2").arg(m_slavePath, strerror(errno));
    // Raw from the start: a terminal that echoed would hand the logger its own replies.
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(m_slave, TCSANOW, &tio) != 0 ||
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0)
        return QStringLiteral("cannot set up %1: %2").arg(m_slavePath, strerror(errno));
    return {};
}

void SimSerialServer::CloseTerminal() {
    if (m_master >= 0 && m_ownsMaster) ::close(m_master);
    if (m_slave >= 0) ::close(m_slave);
    m_master = m_slave = -1;
}

void SimSerialServer::Release() {
    Unpublish();
    CloseTerminal();
}

void SimSerialServer::Serve() {
    SimSerialSession session(*m_logger, m_faults);
    SimSerialSession::Output out;
    bool sending = false;
    std::size_t done = 0;
    Clock::time_point nextWrite = Clock::now();

    while (!Stopping()) {
        if (!sending && session.Next(out)) {
            sending = true;
            done = 0;
        }
        const Clock::time_point now = Clock::now();
        const bool writeNow = sending && now >= nextWrite;
        timespec wait;
        const timespec* timeout = nullptr;
        if (sending && !writeNow) {
            wait = ToTimespec(nextWrite - now);
            timeout = &wait;
        }
        pollfd fds[2] = {{WakeFd(), POLLIN, 0},
                         {m_master, short(POLLIN | (writeNow ? POLLOUT : 0)), 0}};
        if (::ppoll(fds, 2, timeout, nullptr) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (Stopping() || (fds[1].revents & POLLNVAL)) break;  // a borrowed terminal can go

        if (fds[1].revents & POLLIN) {
            std::uint8_t buffer[1024];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) session.Receive(buffer, std::size_t(n));
        }
        if (!(fds[1].revents & POLLOUT)) continue;

        std::size_t piece = out.bytes.size() - done;
        if (m_faults.realPace) piece = std::min(piece, kPacePiece);
        if (m_faults.split) {
            // Three pieces a reply.
            const std::size_t size = out.bytes.size();
            const std::size_t cut = done < size / 3       ? size / 3
                                    : done < 2 * size / 3 ? 2 * size / 3
                                                          : size;
            piece = std::min(piece, cut - done);
        }
        const ssize_t n = ::write(m_master, out.bytes.data() + done, piece);
        if (n <= 0) continue;
        done += std::size_t(n);
        const Clock::time_point written = Clock::now();
        if (m_faults.realPace) {
            // Paced from where the line was busy up to, so that short waits do not add up.
            const Clock::time_point from =
                nextWrite + std::chrono::milliseconds(20) < written ? written : nextWrite;
            nextWrite = from + kByteTime * n;
        }
        if (m_faults.split) nextWrite = std::max(nextWrite, written + kSplitPause);
        if (done < out.bytes.size()) continue;

        sending = false;
        m_readingsSent += out.readings;
        if (m_faults.removeAfter > 0 && m_readingsSent >= m_faults.removeAfter) {
            // The bytes sent were on the wire before the logger was pulled, but a hang-up
            // throws away what the program has not read yet: give it a moment to read them.
            // The terminal hands bytes on with a short delay, so the queue counts as read only
            // when it is found empty twice.
            for (int i = 0, empty = 0; i < kDrainChecks && empty < 2 && !Stopping(); ++i) {
                std::this_thread::sleep_for(kDrainPause);
                int queued = 0;
                if (::ioctl(m_slave, TIOCINQ, &queued) != 0) break;
                empty = queued == 0 ? empty + 1 : 0;
            }
            // Pulled out: the link goes and the terminal hangs up (a borrowed one when its
            // owner closes it).
            PullOut();
            CloseTerminal();
            break;
        }
    }
}
