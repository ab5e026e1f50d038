#pragma once
// Stand-ins for the chips and the window's queue, shared by the tests, the benchmarks and the
// fuzz targets: do-nothing drivers, chips with scripted or canned replies, and event sinks.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "link/logger_link.h"
#include "link/messages.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/notify_hook.h"

using Bytes = std::vector<std::uint8_t>;

// Drops what the link posts.
struct NullLinkEvents : LinkEvents {
    void PostToMain(int, long long, long long) override {}
    void PostToConfig(int, long long, long long) override {}
};

// Records what the link posts.
struct RecordedEvents : LinkEvents {
    struct Post {
        bool toConfig;
        int message;
        long long w, l;
        bool operator==(const Post&) const = default;
    };
    std::vector<Post> posts;
    void PostToMain(int m, long long w, long long l) override { posts.push_back({false, m, w, l}); }
    void PostToConfig(int m, long long w, long long l) override {
        posts.push_back({true, m, w, l});
    }
    int Count(int message) const {
        return int(std::count_if(posts.begin(), posts.end(),
                                 [message](const Post& p) { return p.message == message; }));
    }
};

// A bulk chip whose device is there (every call succeeds, every write is taken) or not (every
// call fails); what a present device reads back is up to the subclass.
class StubCh375 : public Ch375Driver {
  public:
    explicit StubCh375(bool present) : m_present(present) {}
    Ch375Handle OpenDevice(unsigned) override { return m_present ? 1 : kCh375InvalidHandle; }
    void CloseDevice(unsigned) override {}
    unsigned long ResetDevice(unsigned) override { return m_present; }
    unsigned long GetDrvVersion() override { return m_present; }
    unsigned long GetUsbID(unsigned) override { return m_present; }
    bool SetTimeoutEx(unsigned, unsigned long, unsigned long, unsigned long,
                      unsigned long) override {
        return m_present;
    }
    bool WriteData(unsigned, const void*, std::uint32_t*) override { return m_present; }
    bool ReadData(unsigned, void*, std::uint32_t*) override { return false; }
    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine, void*) override {
        return m_present;
    }
    // A present device is the one at index 0.
    std::vector<Ch375Place> Places() override {
        if (!m_present) return {};
        return {{0, "usb:0"}};
    }

  private:
    bool m_present;
};

// No device behind the chip.
struct NullCh375 : StubCh375 {
    NullCh375() : StubCh375(false) {}
};

// A device that is always there; subclasses say what it reads back.
struct PresentCh375 : StubCh375 {
    PresentCh375() : StubCh375(true) {}
};

// Answers every read with the same bytes, up to the count wanted.
class CannedCh375 : public PresentCh375 {
  public:
    Bytes reply;
    bool ReadData(unsigned, void* buffer, std::uint32_t* length) override {
        std::memcpy(buffer, reply.data(), std::min<std::size_t>(*length, reply.size()));
        return true;
    }
};

// Echoes the command it was sent and then delivers the given bytes; it may report any count
// sent and deliver more than asked (whatever a broken device does).
class EchoCh375 : public PresentCh375 {
  public:
    const std::uint8_t* data = nullptr;  // the reply's body, after the echo
    std::size_t size = 0;
    int reportedSent = -1;  // the count the chip reports sent; -1: the real one

    bool WriteData(unsigned, const void* frame, std::uint32_t* length) override {
        std::memcpy(m_lastWrite, frame, std::min<std::size_t>(*length, sizeof m_lastWrite));
        if (reportedSent >= 0) *length = std::uint32_t(reportedSent);
        return true;
    }
    // The echo and the body, whole, whatever was asked for.
    bool ReadData(unsigned, void* buffer, std::uint32_t* length) override {
        const std::size_t whole = 7 + size;
        const std::size_t n = std::min<std::size_t>(*length, whole);
        std::memcpy(buffer, m_lastWrite, std::min<std::size_t>(n, 7));
        if (n > 7) std::memcpy(static_cast<std::uint8_t*>(buffer) + 7, data, n - 7);
        *length = std::uint32_t(whole);
        return true;
    }

  private:
    std::uint8_t m_lastWrite[64] = {};
};

// A bulk chip whose replies are scripted: every read delivers the next queued reply whole, as a
// device does, storing no more than wanted (or cut to the wanted count, as a kinder chip would).
class ScriptedCh375 : public Ch375Driver {
  public:
    bool present = true;
    std::vector<Bytes> writes;
    std::vector<std::uint32_t> readsWanted;
    std::deque<Bytes> replies;
    bool deliverWhole = true;  // false: the count delivered is cut to the count wanted
    int opens = 0, closes = 0;

    Ch375Handle OpenDevice(unsigned) override {
        ++opens;
        return present ? 1 : kCh375InvalidHandle;
    }
    void CloseDevice(unsigned) override { ++closes; }
    unsigned long ResetDevice(unsigned) override { return present; }
    unsigned long GetDrvVersion() override { return present; }
    unsigned long GetUsbID(unsigned) override { return present; }
    bool SetTimeoutEx(unsigned, unsigned long, unsigned long, unsigned long,
                      unsigned long) override {
        return present;
    }
    bool WriteData(unsigned, const void* data, std::uint32_t* length) override;
    bool ReadData(unsigned, void* buffer, std::uint32_t* length) override;
    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine, void*) override { return true; }
    std::vector<Ch375Place> Places() override {
        if (!present) return {};
        return {{0, "usb:0"}};
    }
};

// A bridge chip that owns the ports the test names, counts how often it is asked, and notifies
// arrivals and removals on a thread of its own, as the real layer does.
class FakeBridge : public Ch341PtDriver {
  public:
    std::set<int> bridgePorts;
    std::atomic<int> nameChecks{0};

    bool SetDevNotify(const char*, Ch341NotifyRoutine routine, void* context) override {
        m_hook.Set(routine, context);
        return true;
    }
    bool NameIsCH341(int port) override {
        ++nameChecks;
        return bridgePorts.count(port) > 0;
    }
    std::string PlaceOf(int port) override {
        return bridgePorts.count(port) ? "serial:COM" + std::to_string(port) : std::string();
    }
    std::vector<std::string> portless;  // adapters present without a port
    std::vector<std::string> BridgesWithoutPort() override { return portless; }
    void Notify(long value);

  private:
    NotifyHook<long> m_hook;
};

// Feeds a serial fuzz input to the link as the fuzz target does: the first three bytes choose
// the session state (kind, expected count, download mode, pending command) and the size of the
// pieces the rest arrives in; afterEachPiece runs after every piece. Inputs shorter than that
// are ignored.
void ReplaySerialInput(CLoggerLink& link, CRecording& recording, const std::uint8_t* data,
                       std::size_t size, const std::function<void()>& afterEachPiece = {});
