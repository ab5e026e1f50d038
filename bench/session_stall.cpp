// The longest stall of the window's event loop while a USB download runs against a logger that
// answers each block after 390 ms, one that never answers a block, and one pulled out
// mid-download (goal: 20 ms or less). The session, the link and the logger's thread are the
// window's own; only the chip is a stand-in whose transfers take as long as a device's would.
//   build/bench/session_stall
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "link/wire.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/notify_hook.h"
#include "recording/recording.h"
#include "recording/sample_recording.h"
#include "session/logger_wiring.h"
#include "session/session_window.h"
#include "sim_protocol.h"

namespace {

using namespace std::chrono_literals;

enum class Behaviour { kSlow, kSilent, kPulled };

// The most a transfer of the real chip layer waits for a device before it gives up.
constexpr auto kTransferLimit = 400ms;
constexpr auto kSlowAnswer = 390ms;
constexpr int kPullAfterBlocks = 3;

// A bulk chip with one logger at index 0 whose block reads take as long as the behaviour says;
// the summary and the other commands are answered at once.
class PacedChip : public Ch375Driver {
  public:
    PacedChip(Behaviour behaviour, std::unique_ptr<SimLogger> logger)
        : m_behaviour(behaviour), m_logger(std::move(logger)) {}

    Ch375Handle OpenDevice(unsigned i) override { return Present(i) ? 1 : kCh375InvalidHandle; }
    void CloseDevice(unsigned) override {}
    unsigned long ResetDevice(unsigned i) override { return Present(i); }
    unsigned long GetDrvVersion() override { return 1; }
    unsigned long GetUsbID(unsigned i) override { return Present(i); }
    bool SetTimeoutEx(unsigned i, unsigned long, unsigned long, unsigned long,
                      unsigned long) override {
        return Present(i);
    }
    bool WriteData(unsigned i, const void* data, std::uint32_t* length) override {
        if (!Present(i)) return false;
        const auto* frame = static_cast<const std::uint8_t*>(data);
        std::lock_guard lock(m_mutex);
        m_block = *length == 7 && std::equal(frame, frame + 4, wire::kUsbBlockHead);
        m_reply = AnswerUsbFrame(*m_logger, frame, *length).bytes;
        return true;
    }
    bool ReadData(unsigned i, void* buffer, std::uint32_t* length) override {
        if (!Present(i)) return false;
        bool block;
        {
            std::lock_guard lock(m_mutex);
            block = m_block;
        }
        if (block) {
            switch (m_behaviour) {
                case Behaviour::kSlow:
                    std::this_thread::sleep_for(kSlowAnswer);
                    break;
                case Behaviour::kSilent:
                    std::this_thread::sleep_for(kTransferLimit);
                    return false;
                case Behaviour::kPulled:
                    if (++m_blocks > kPullAfterBlocks) {
                        // Pulled out while the transfer waited: it fails at its limit.
                        Pull();
                        std::this_thread::sleep_for(kTransferLimit);
                        return false;
                    }
                    break;
            }
        }
        std::lock_guard lock(m_mutex);
        std::memcpy(buffer, m_reply.data(), std::min<std::size_t>(*length, m_reply.size()));
        *length = std::uint32_t(m_reply.size());
        return true;
    }
    bool SetDeviceNotify(unsigned, const char*, Ch375NotifyRoutine routine,
                         void* context) override {
        m_hook.Set(routine, context);
        return true;
    }
    std::vector<Ch375Place> Places() override {
        if (!Present(0)) return {};
        return {{0, "usb:0"}};
    }

  private:
    bool Present(unsigned i) const { return i == 0 && m_present; }
    void Pull() {
        if (!m_present.exchange(false)) return;
        std::thread([this] { m_hook.Call(kCh375DeviceRemoved); }).detach();
    }

    const Behaviour m_behaviour;
    std::unique_ptr<SimLogger> m_logger;
    std::atomic<bool> m_present{true};
    std::mutex m_mutex;
    bool m_block = false;
    std::vector<std::uint8_t> m_reply;
    int m_blocks = 0;  // on the logger's thread only
    NotifyHook<unsigned long> m_hook;
};

// No serial ports.
class NoBridge : public Ch341PtDriver {
  public:
    bool SetDevNotify(const char*, Ch341NotifyRoutine, void*) override { return true; }
    bool NameIsCH341(int) override { return false; }
    std::string PlaceOf(int) override { return {}; }
};

// A window that draws nothing and notes when the logger is read and the download ended.
class QuietWindow : public SessionWindow {
  public:
    bool summary = false, ended = false, left = false;
    void SetStatusText(const QString&) override {}
    void SetProgress(int) override {}
    void EnableControl(int, bool) override {}
    void ShowControl(int, bool) override {}
    void SetControlText(int, const QString&) override {}
    void RefreshPages() override {}
    void RefreshSummary() override {}
    void RepaintBattery() override {}
    void OpenConfigDialog() override {}
    void OnSessionEvent(const SessionEvent& event) override {
        summary |= event.type == SessionEventType::kSummaryReady;
        ended |= event.type == SessionEventType::kDownloadEnded;
        left |= event.type == SessionEventType::kLoggerLeft;
    }
};

// Runs the event loop until done, noting the longest time between two turns of a 1 ms timer.
template <typename Done>
double LongestStallMs(Done done, int limitMs, bool* finished) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    *finished = done();
    // The timer's own period is no stall.
    return std::max(0.0, double(longest) / 1e6 - 1.0);
}

void Run(const char* what, Behaviour behaviour) {
    SampleSpec spec;
    spec.kind = kKindTempLimits;
    spec.count = 320;  // twenty blocks
    PacedChip chip(behaviour, SimLogger::Generate(spec));
    NoBridge bridge;
    CRecording recording;
    QuietWindow window;
    CLoggerWiring wiring(recording, window, chip, bridge);
    wiring.Controller().StartupScan();
    bool finished = false;
    LongestStallMs([&] { return window.summary; }, 10000, &finished);
    if (!finished) {
        std::printf("%s: the logger was not read\n", what);
        return;
    }
    QElapsedTimer took;
    took.start();
    wiring.Controller().OnDownload();
    const double stall = LongestStallMs([&] { return window.ended; }, 60000, &finished);
    std::printf("%-40s longest stall %6.2f ms over %6lld ms of download%s (goal: 20 ms or less)\n",
                what, stall, took.elapsed(), finished ? "" : " (did not end)");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Run("a block answered after 390 ms:", Behaviour::kSlow);
    Run("blocks never answered:", Behaviour::kSilent);
    Run("pulled out mid-download:", Behaviour::kPulled);
    return 0;
}
