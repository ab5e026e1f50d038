// Simulated USB loggers: each device index is a Unix stream socket DIR/usb/<i> served by a
// simulator. Messages both ways are an op byte, a 32-bit little-endian length and the bytes.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ch375/ch375.h"
#include "platform/folder_watcher.h"
#include "platform/notify_hook.h"
#include "platform/sim_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kDefaultTimeoutMs = 1000;
// Far beyond any logger reply; a larger length means the stream is garbage.
constexpr std::uint32_t kMaxMessage = 1u << 20;

// The chip's own time-outs are milliseconds; zero or huge values must not let a call hang.
unsigned long ClampTimeout(unsigned long ms) {
    return ms == 0 ? kDefaultTimeoutMs : std::min<unsigned long>(ms, 60000);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Waits until fd is ready for the given events or the deadline passes.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, int(left.count()));
        if (n > 0) return true;  // errors and hang-ups show up in the following send or recv
        if (n < 0 && errno != EINTR) return false;
    }
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitReady(fd, POLLOUT, deadline)) return false;
        // MSG_NOSIGNAL: a simulator that went away must not raise SIGPIPE in the program.
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool RecvAll(int fd, std::uint8_t* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!WaitReady(fd, POLLIN, deadline)) return false;
        const ssize_t n = recv(fd, data, size, MSG_DONTWAIT);
        if (n == 0) return false;  // the simulator closed the connection
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool SendMessage(int fd, char op, const void* payload, std::uint32_t size,
                 Clock::time_point deadline) {
    std::uint8_t head[5];
    head[0] = std::uint8_t(op);
    PutLe32(head + 1, size);
    return SendAll(fd, head, sizeof head, deadline) &&
           SendAll(fd, static_cast<const std::uint8_t*>(payload), size, deadline);
}

// Reads the header of an answer; fails unless it carries the expected op and a sane length.
std::optional<std::uint32_t> RecvHeader(int fd, char op, Clock::time_point deadline) {
    std::uint8_t head[5];
    if (!RecvAll(fd, head, sizeof head, deadline)) return std::nullopt;
    const std::uint32_t size = GetLe32(head + 1);
    if (head[0] != std::uint8_t(op) || size > kMaxMessage) return std::nullopt;
    return size;
}

// A socket file name is a device index only as written by the simulator: "0" to "15".
std::optional<unsigned> DeviceIndexOf(const char* name) {
    const std::size_t len = std::strlen(name);
    if (len == 0 || len > 2 || (len == 2 && name[0] == '0')) return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        value = value * 10 + unsigned(name[i] - '0');
    }
    if (value >= kCh375MaxDevices) return std::nullopt;
    return value;
}

class SimCh375Driver final : public Ch375Driver {
  public:
    explicit SimCh375Driver(const char* simDir) : dir_(simDir ? simDir : "") {}

    ~SimCh375Driver() override {
        hook_.Set(nullptr, nullptr);
        watcher_.Stop();
        for (Device& d : devices_) {
            std::lock_guard lock(d.mutex);
            d.Disconnect();
        }
    }

    Ch375Handle OpenDevice(unsigned index) override {
        if (index >= kCh375MaxDevices) return kCh375InvalidHandle;
        const QByteArray path =
            SimUsbSocketPath(QString::fromLocal8Bit(dir_.c_str()), index).toLocal8Bit();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (std::size_t(path.size()) >= sizeof addr.sun_path) return kCh375InvalidHandle;
        std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));

        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        // Opening again starts a fresh connection, as closing and reopening would.
        d.Disconnect();
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return kCh375InvalidHandle;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return kCh375InvalidHandle;
        }
        d.fd = fd;
        d.writeTimeoutMs = d.readTimeoutMs = kDefaultTimeoutMs;
        return Ch375Handle(index) + 1;
    }

    void CloseDevice(unsigned index) override {
        if (index >= kCh375MaxDevices) return;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        d.Disconnect();
    }

    unsigned long ResetDevice(unsigned index) override { return Connected(index) ? 1 : 0; }

    unsigned long GetDrvVersion() override { return 0x0100; }

    unsigned long GetUsbID(unsigned index) override {
        return Connected(index) ? 0x43485537ul : 0;  // what the usual chip reports
    }

    bool SetTimeoutEx(unsigned index, unsigned long writeTimeout, unsigned long readTimeout,
                      unsigned long, unsigned long) override {
        if (index >= kCh375MaxDevices) return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (!d.Alive()) return false;
        d.writeTimeoutMs = ClampTimeout(writeTimeout);
        d.readTimeoutMs = ClampTimeout(readTimeout);
        return true;
    }

    bool WriteData(unsigned index, const void* data, std::uint32_t* length) override {
        if (!length) return false;
        const std::uint32_t size = *length;
        *length = 0;
        if (index >= kCh375MaxDevices || (size > 0 && !data) || size > kMaxMessage) return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (d.fd < 0) return false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(d.writeTimeoutMs);
        std::uint8_t accepted[4];
        if (!SendMessage(d.fd, 'W', data, size, deadline) ||
            RecvHeader(d.fd, 'w', deadline) != sizeof accepted ||
            !RecvAll(d.fd, accepted, sizeof accepted, deadline)) {
            d.Disconnect();
            return false;
        }
        // The caller sizes its next read by this count, so it never exceeds what was sent.
        *length = std::min(GetLe32(accepted), size);
        return true;
    }

    bool ReadData(unsigned index, void* buffer, std::uint32_t* length) override {
        if (!length) return false;
        const std::uint32_t wanted = *length;
        *length = 0;
        if (index >= kCh375MaxDevices || (wanted > 0 && !buffer)) return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        if (d.fd < 0) return false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(d.readTimeoutMs);
        std::uint8_t request[4];
        PutLe32(request, wanted);
        if (!SendMessage(d.fd, 'R', request, sizeof request, deadline)) {
            d.Disconnect();
            return false;
        }
        const std::optional<std::uint32_t> delivered = RecvHeader(d.fd, 'r', deadline);
        if (!delivered) {
            d.Disconnect();
            return false;
        }
        const std::uint32_t stored = std::min(*delivered, wanted);
        bool ok = RecvAll(d.fd, static_cast<std::uint8_t*>(buffer), stored, deadline);
        // The excess has to leave the stream so the next answer starts at its header.
        std::uint8_t sink[512];
        for (std::uint32_t left = *delivered - stored; ok && left > 0;) {
            const std::uint32_t chunk = std::min<std::uint32_t>(left, sizeof sink);
            ok = RecvAll(d.fd, sink, chunk, deadline);
            left -= chunk;
        }
        if (!ok) {
            d.Disconnect();
            return false;
        }
        *length = *delivered;
        return true;
    }

    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine routine,
                         void* context) override {
        hook_.Set(routine, context);
        if (!routine) return true;
        return watcher_.Start(dir_, dir_ + "/usb");
    }

    // A simulated logger's place is its socket's name: the index never changes while it is there.
    std::vector<Ch375Place> Places() override {
        std::vector<Ch375Place> places;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(dir_ + "/usb", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::optional<unsigned> index = DeviceIndexOf(name.c_str());
            std::error_code statError;
            if (index && std::filesystem::is_socket(it->symlink_status(statError)))
                places.push_back({*index, "usb:" + name});
        }
        std::sort(places.begin(), places.end(),
                  [](const Ch375Place& a, const Ch375Place& b) { return a.index < b.index; });
        return places;
    }

  private:
    struct Device {
        std::mutex mutex;
        int fd = -1;
        unsigned long writeTimeoutMs = kDefaultTimeoutMs;
        unsigned long readTimeoutMs = kDefaultTimeoutMs;

        void Disconnect() {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        // Connected and the simulator has not hung up.
        bool Alive() {
            if (fd < 0) return false;
            pollfd p{fd, POLLRDHUP, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                Disconnect();
                return false;
            }
            return true;
        }
    };

    bool Connected(unsigned index) {
        if (index >= kCh375MaxDevices) return false;
        Device& d = devices_[index];
        std::lock_guard lock(d.mutex);
        return d.Alive();
    }

    void OnEntry(const char* name, bool appeared) {
        if (!DeviceIndexOf(name)) return;
        // Looked up per event: a null routine set meanwhile stops the calls at once.
        hook_.Call(appeared ? kCh375DeviceArrived : kCh375DeviceRemoved);
    }

    const std::string dir_;
    std::array<Device, kCh375MaxDevices> devices_;
    NotifyHook<unsigned long> hook_;
    FolderWatcher watcher_{
        [this](const char* name, bool appeared, bool) { OnEntry(name, appeared); }};
};

}  // namespace

std::unique_ptr<Ch375Driver> MakeSimCh375Driver(const char* simDir) {
    return std::make_unique<SimCh375Driver>(simDir);
}
