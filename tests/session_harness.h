#pragma once
// The session controller on a manual clock: a window that records what it is told, a scheduler
// whose time moves only when the test says so, a bulk chip backed by simulated loggers, a bridge
// chip whose ports the test chooses, and a serial logger on a pseudo-terminal that records the
// program's commands and can fall silent or stall.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes.h"
#include "link/logger_link.h"
#include "link/wire.h"
#include "platform/ch341pt/ch341pt.h"
#include "platform/ch375/ch375.h"
#include "platform/sim_dir.h"
#include "platform/system_language.h"
#include "recording/sample_recording.h"
#include "session/session_controller.h"
#include "sim_logger.h"
#include "sim_protocol.h"
#include "test_support.h"

using Bytes = std::vector<std::uint8_t>;

inline QCoreApplication& SessionApp() {
    static int argc = 1;
    static char name[] = "session_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// ---- the window ----

class RecordingWindow : public SessionWindow {
  public:
    static constexpr int kUntouched = -1;

    QStringList statuses;
    std::vector<int> progress;
    std::map<int, bool> enabled, shown;
    std::map<int, QString> texts;
    int pageRefreshes = 0, summaryRefreshes = 0, batteryRepaints = 0, configDialogs = 0;

    QString Status() const { return statuses.isEmpty() ? QString() : statuses.back(); }
    // 1 or 0 as last set, kUntouched when never.
    int Enabled(int id) const { return State(enabled, id); }
    int Shown(int id) const { return State(shown, id); }

    void SetStatusText(const QString& text) override { statuses.push_back(text); }
    void SetProgress(int position) override { progress.push_back(position); }
    void EnableControl(int id, bool on) override { enabled[id] = on; }
    void ShowControl(int id, bool on) override { shown[id] = on; }
    void SetControlText(int id, const QString& text) override { texts[id] = text; }
    void RefreshPages() override { ++pageRefreshes; }
    void RefreshSummary() override { ++summaryRefreshes; }
    void RepaintBattery() override { ++batteryRepaints; }
    void OpenConfigDialog() override { ++configDialogs; }
    void OnSessionEvent(const SessionEvent& event) override { events.push_back(event); }

    std::vector<SessionEvent> events;
    // The events of one type, in order.
    std::vector<SessionEvent> Events(SessionEventType type) const {
        std::vector<SessionEvent> of;
        for (const SessionEvent& e : events)
            if (e.type == type) of.push_back(e);
        return of;
    }
    std::vector<QString> Places(SessionEventType type) const {
        std::vector<QString> places;
        for (const SessionEvent& e : Events(type)) places.push_back(e.logger.place);
        return places;
    }

  private:
    static int State(const std::map<int, bool>& states, int id) {
        const auto it = states.find(id);
        return it == states.end() ? kUntouched : int(it->second);
    }
};

// ---- the manual clock ----

// Window timers repeat until killed, as the window's do; posted messages wait in a queue until
// the clock is pumped. Post may come from any thread (the chip layers' notifications).
class ManualScheduler : public SessionScheduler {
  public:
    struct Message {
        long long at;
        int message;
        long long w, l;
    };
    struct Arm {
        long long at;
        int id;
        int milliseconds;
        bool operator==(const Arm&) const = default;
    };

    std::vector<Arm> arms;  // every SetTimer, in order
    // Called as a message is posted, on the poster's thread.
    std::function<void(int message)> onPost;
    // Whether a logger's thread still works on a request; Pump waits for it.
    std::function<bool()> busy;

    void Attach(CSessionController& controller) { m_controller = &controller; }

    void SetTimer(int id, int milliseconds) override {
        m_timers[id] = Timer{milliseconds, Now() + milliseconds};
        arms.push_back({Now(), id, milliseconds});
    }
    std::vector<Arm> ArmsSince(long long from, int id) const {
        std::vector<Arm> list;
        for (const Arm& a : arms)
            if (a.at >= from && a.id == id) list.push_back(a);
        return list;
    }
    void KillTimer(int id) override { m_timers.erase(id); }
    void Post(int message, long long w, long long l) override {
        if (onPost) onPost(message);
        std::lock_guard lock(m_mutex);
        m_queue.push_back({Now(), message, w, l});
        m_posted.push_back({Now(), message, w, l});
    }
    void PostToConfig(int message, long long w, long long l) override {
        std::lock_guard lock(m_mutex);
        m_toConfig.push_back({Now(), message, w, l});
    }

    long long Now() const { return m_now.load(); }
    bool Armed(int id) const { return m_timers.count(id) > 0; }
    // The period of an armed timer, -1 when it is off.
    int Period(int id) const {
        const auto it = m_timers.find(id);
        return it == m_timers.end() ? -1 : it->second.period;
    }
    std::vector<Message> Posted() const {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }
    std::vector<Message> PostedToConfig() const {
        std::lock_guard lock(m_mutex);
        return m_toConfig;
    }
    int PostedCount(int message) const {
        int n = 0;
        for (const Message& m : Posted()) n += m.message == message;
        return n;
    }

    // Hands received serial bytes to the link and delivers every queued message, in order,
    // without moving the clock.
    void Pump() {
        SessionApp();
        for (;;) {
            // What the loggers' threads are still doing comes back first, as a device that
            // answers at once would have it.
            while (busy && busy()) std::this_thread::sleep_for(std::chrono::microseconds(200));
            QCoreApplication::processEvents();
            std::optional<Message> next;
            {
                std::lock_guard lock(m_mutex);
                if (!m_queue.empty()) {
                    next = m_queue.front();
                    m_queue.pop_front();
                }
            }
            if (!next) {
                if (busy && busy()) continue;
                return;
            }
            m_controller->OnMessage(next->message, next->w, next->l);
        }
    }

    // Moves the clock on, firing due timers in time order with the messages delivered between.
    void Advance(long long milliseconds) {
        const long long end = Now() + milliseconds;
        for (;;) {
            Pump();
            auto due = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= end &&
                    (due == m_timers.end() || it->second.due < due->second.due))
                    due = it;
            if (due == m_timers.end()) break;
            const int id = due->first;
            m_now = due->second.due;
            due->second.due += due->second.period;
            m_controller->OnTimer(id);
        }
        m_now = end;
        Pump();
    }

    // Waits in real time (the clock stands still) for what a simulated logger or a chip thread
    // is doing; the deadline only keeps a broken test from hanging.
    template <typename Done>
    bool RunUntil(Done done, int realMilliseconds = 30000) {
        QDeadlineTimer deadline(realMilliseconds);
        for (;;) {
            Pump();
            if (done()) return true;
            if (deadline.hasExpired()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

  private:
    struct Timer {
        int period;
        long long due;
    };
    CSessionController* m_controller = nullptr;
    std::atomic<long long> m_now{0};
    std::map<int, Timer> m_timers;
    mutable std::mutex m_mutex;
    std::deque<Message> m_queue;
    std::vector<Message> m_posted;
    std::vector<Message> m_toConfig;
};

// ---- the chips ----

// A bulk chip whose devices are simulated loggers answered in-process. Records every frame the
// program tries to write and every index it registers the notification for.
class SimUsbChip : public Ch375Driver {
  public:
    std::array<std::shared_ptr<SimLogger>, kCh375MaxDevices> loggers;
    std::vector<Bytes> frames;
    std::vector<unsigned> notifyIndexes;
    // Block requests at a byte address that fail before one is answered: the chip answers
    // nothing to the first of them and the reply to the previous request (a late answer) to
    // the next.
    std::map<unsigned, int> failingBlockReads;
    // The loggers ignore description writes and keep their own.
    bool keepDescription = false;

    // Plugging and pulling notify on a thread of the chip's own, as the real layer does.
    void Plug(unsigned index, std::shared_ptr<SimLogger> logger) {
        loggers[index] = std::move(logger);
        Notify(kCh375DeviceArrived);
    }
    void Pull(unsigned index) {
        loggers[index] = nullptr;
        Notify(kCh375DeviceRemoved);
    }
    void Notify(unsigned long code) {
        std::thread([this, code] { m_hook.Call(code); }).join();
    }

    // Loggers at these indexes are there, but this user may not open their nodes.
    std::map<unsigned, std::string> deniedNodes;

    Ch375Handle OpenDevice(unsigned i) override {
        return Present(i) && !deniedNodes.count(i) ? Ch375Handle(i) : kCh375InvalidHandle;
    }
    std::string AccessDeniedNode(unsigned i) override {
        const auto node = deniedNodes.find(i);
        return node == deniedNodes.end() ? std::string() : node->second;
    }
    void CloseDevice(unsigned) override {}
    unsigned long ResetDevice(unsigned i) override { return Present(i); }
    unsigned long GetDrvVersion() override { return 1; }
    unsigned long GetUsbID(unsigned i) override { return Present(i); }
    bool SetTimeoutEx(unsigned i, unsigned long, unsigned long, unsigned long,
                      unsigned long) override {
        return Present(i);
    }
    bool WriteData(unsigned i, const void* data, std::uint32_t* length) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        frames.emplace_back(p, p + *length);
        if (!Present(i)) return false;
        m_silent[i] = false;
        if (*length == 7 && std::equal(p, p + 4, wire::kUsbBlockHead)) {
            const auto failing = failingBlockReads.find(unsigned(wire::GetBE16(p + 4)));
            if (failing != failingBlockReads.end() && failing->second > 0) {
                m_silent[i] = failing->second % 2 == 0;
                --failing->second;
                return true;
            }
        }
        if (keepDescription && *length >= 7 && std::equal(p, p + 7, wire::kUsbDescriptionWrite))
            return true;
        m_replies[i] = AnswerUsbFrame(*loggers[i], p, *length).bytes;
        return true;
    }
    bool ReadData(unsigned i, void* buffer, std::uint32_t* length) override {
        if (!Present(i) || m_silent[i]) return false;
        const Bytes& reply = m_replies[i];
        // The whole reply is delivered, as a device sends it, whatever was asked for.
        std::memcpy(buffer, reply.data(), std::min<std::size_t>(*length, reply.size()));
        *length = std::uint32_t(reply.size());
        return true;
    }
    bool SetDeviceNotify(unsigned i, const char*, Ch375NotifyRoutine routine,
                         void* context) override {
        if (routine) notifyIndexes.push_back(i);
        m_hook.Set(routine, context);
        return true;
    }
    // Each plugged logger at its index, as the simulator names it.
    std::vector<Ch375Place> Places() override {
        std::vector<Ch375Place> places;
        for (unsigned i = 0; i < kCh375MaxDevices; ++i)
            if (Present(i)) places.push_back({i, "usb:" + std::to_string(i)});
        return places;
    }

    // The block requests written (byte address, byte count), in order.
    std::vector<std::pair<unsigned, int>> BlockRequests() const {
        std::vector<std::pair<unsigned, int>> blocks;
        for (const Bytes& f : frames)
            if (f.size() == 7 && std::equal(f.begin(), f.begin() + 4, wire::kUsbBlockHead))
                blocks.emplace_back(unsigned(wire::GetBE16(&f[4])), int(f[6]));
        return blocks;
    }

  private:
    bool Present(unsigned i) const { return i < kCh375MaxDevices && loggers[i] != nullptr; }
    std::array<Bytes, kCh375MaxDevices> m_replies;
    std::array<bool, kCh375MaxDevices> m_silent{};
    NotifyHook<unsigned long> m_hook;
};

// ---- a serial logger the test controls ----

// Answers as the simulated logger does, on a pseudo-terminal at DIR/com/COM<n>, and records the
// commands the program writes. It can fall silent (hears but never answers) or stall its data
// stream after a number of frames, and then resume when the program asks again from an address
// past 0.
class SerialPeer {
  public:
    struct Command {
        std::string name;  // summary, data, description, configuration, stop,
                           // descriptionWrite, setClock, statusPoll
        Bytes bytes;
    };

    std::atomic<bool> silent{false};
    std::atomic<int> frameBudget{-1};  // data frames still sent; -1 without limit
    std::atomic<bool> resumeOnReRequest{false};

    explicit SerialPeer(std::shared_ptr<SimLogger> logger)
        : m_logger(std::move(logger)), m_session(*m_logger, SimFaults{}) {}
    ~SerialPeer() { Stop(); }
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    bool Start(const QString& dir, int port) {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0)
            return false;
        // Held open so the terminal keeps its raw settings while the program's port is closed.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio;
        if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0) return false;
        ::cfmakeraw(&tio);
        if (::tcsetattr(m_slave, TCSANOW, &tio) != 0 ||
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0)
            return false;
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0 || !QDir().mkpath(dir + QStringLiteral("/com"))) return false;
        m_link = QFile::encodeName(SimSerialLinkPath(dir, port));
        if (::symlink(name, m_link.constData()) != 0) return false;
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    // The port goes: the link disappears and the thread ends.
    void Stop() {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (!m_link.isEmpty()) ::unlink(m_link.constData());
        m_link.clear();
        for (int* fd : {&m_master, &m_slave, &m_wake}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    SimLogger& Logger() { return *m_logger; }

    std::vector<Command> Commands() const {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Command& c : Commands()) names.push_back(c.name);
        return names;
    }
    int Count(const std::string& name) const {
        int n = 0;
        for (const Command& c : Commands()) n += c.name == name;
        return n;
    }

  private:
    void Serve() {
        Bytes out;
        std::size_t done = 0;
        for (;;) {
            if (out.empty()) out = NextOutput();
            pollfd fds[2] = {{m_wake, POLLIN, 0},
                             {m_master, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                std::uint8_t buffer[1024];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0) Heard(buffer, std::size_t(n));
            }
            if (!out.empty() && (fds[1].revents & POLLOUT)) {
                const ssize_t n = ::write(m_master, out.data() + done, out.size() - done);
                if (n > 0) done += std::size_t(n);
                if (done == out.size()) {
                    out.clear();
                    done = 0;
                }
            }
        }
    }

    Bytes NextOutput() {
        SimSerialSession::Output next;
        while (m_session.Next(next)) {
            if (next.readings > 0 && !m_resumed) {
                const int budget = frameBudget.load();
                if (budget == 0) continue;  // stalled: the frame never leaves
                if (budget > 0) frameBudget = budget - 1;
            }
            return next.bytes;
        }
        return {};
    }

    void Heard(const std::uint8_t* bytes, std::size_t count) {
        m_input.insert(m_input.end(), bytes, bytes + count);
        for (;;) {
            if (m_input.size() < 7) return;
            const auto [name, length] = Classify(m_input.data());
            if (length == 0) {
                m_input.erase(m_input.begin());
                continue;
            }
            if (m_input.size() < length) return;
            Command command{name, Bytes(m_input.begin(), m_input.begin() + std::ptrdiff_t(length))};
            m_input.erase(m_input.begin(), m_input.begin() + std::ptrdiff_t(length));
            if (name == "data" && command.bytes[6] == 0xFF &&
                (command.bytes[4] | command.bytes[5]) != 0 && resumeOnReRequest)
                m_resumed = true;
            if (!silent) m_session.Receive(command.bytes.data(), command.bytes.size());
            std::lock_guard lock(m_mutex);
            m_commands.push_back(std::move(command));
        }
    }

    // The program's commands by their first seven bytes; length 0 for no command.
    std::pair<std::string, std::size_t> Classify(const std::uint8_t* h) const {
        const LoggerKindInfo& kind = KindInfo(m_logger->Kind());
        const std::size_t clockPayload = std::size_t(kind.serialClockPayload);
        auto is = [h](const std::uint8_t* head, const std::uint8_t* sub = nullptr) {
            return std::equal(head, head + 4, h) && (!sub || std::equal(sub, sub + 3, h + 4));
        };
        if (is(wire::kHeadSummary)) return {"summary", 7};
        if (is(wire::kHeadData)) return {"data", 7};
        if (is(wire::kHeadDescription, wire::kSubDescriptionRead)) return {"description", 7};
        if (is(wire::kHeadConfiguration, wire::kSubConfiguration))
            return {"configuration", kind.configurableSerial ? 7 + wire::kSerialConfigPayload : 7};
        if (is(wire::kHeadDescriptionWrite, wire::kSubDescriptionWrite))
            return {"descriptionWrite", 7 + wire::kDescriptionLength};
        if (is(wire::kHeadClock, wire::kClockStop)) return {"stop", 7 + wire::kSerialStopPayload};
        if (is(wire::kHeadClock, wire::kClockSet)) return {"setClock", 7 + clockPayload};
        if (is(wire::kHeadClock, wire::kClockPoll)) return {"statusPoll", 7 + clockPayload};
        return {"", 0};
    }

    std::shared_ptr<SimLogger> m_logger;
    SimSerialSession m_session;  // the peer's thread only
    Bytes m_input;               // the peer's thread only
    bool m_resumed = false;      // the peer's thread only
    mutable std::mutex m_mutex;
    std::vector<Command> m_commands;
    std::thread m_thread;
    QByteArray m_link;
    int m_master = -1, m_slave = -1, m_wake = -1;
};

// ---- loggers ----

// A simulated logger of the kind with count readings from a daily curve; expected (when given)
// receives the same recording as a completed download leaves it. An identity replaces the
// kind's usual one.
inline std::shared_ptr<SimLogger> MakeLogger(int kind, int count, CRecording* expected = nullptr,
                                             const QString& identity = QString()) {
    SampleSpec spec;
    spec.kind = kind;
    spec.count = count;
    spec.intervalMinutes = 10;
    spec.start = {2026, 3, 1, 8, 0, 0};
    std::unique_ptr<CRecording> recording = NewRecording();
    GenerateSampleRecording(*recording, spec);
    if (!identity.isEmpty()) recording->m_id = identity;
    if (expected) GenerateSampleRecording(*expected, spec);
    return std::make_shared<SimLogger>(*recording);
}

// ---- the session ----

enum class Chips {
    kFakes,      // SimUsbChip and FakeBridge, driven by the test
    kSimulated,  // the chip layers' own simulator backends in the rig's folder
};

// The controller wired as the main window wires it, in a private simulator folder. Rigs may
// run side by side: each chip callback carries its controller.
class SessionRig {
  public:
    // A serial command as it went out: when (manual clock), its code and, for a data request,
    // the address and code asked for.
    struct Sent {
        long long at;
        int code;
        unsigned address;
        int dataCode;
        bool operator==(const Sent&) const = default;
    };

    explicit SessionRig(Chips chips = Chips::kFakes) {
        SessionApp();
        if (chips == Chips::kFakes) {
            auto usb = std::make_unique<SimUsbChip>();
            auto bridgeChip = std::make_unique<FakeBridge>();
            chip = usb.get();
            bridge = bridgeChip.get();
            usbDriver = std::move(usb);
            bridgeDriver = std::move(bridgeChip);
        } else {
            usbDriver = MakeSimCh375Driver(dir.path().toLocal8Bit().constData());
            bridgeDriver = MakeSimCh341PtDriver(dir.path());
        }
        link = std::make_unique<CLoggerLink>(*recording, *usbDriver, m_events);
        controller = std::make_unique<CSessionController>(*recording, *link, *usbDriver,
                                                          *bridgeDriver, window, scheduler);
        scheduler.Attach(*controller);
        scheduler.busy = [this] { return link->UsbBacklog() > 0; };
    }
    ~SessionRig() {
        scheduler.busy = nullptr;
        controller.reset();
        link.reset();
    }

    LoggerPresence& Presence() { return link->Presence(); }
    SessionRig(const SessionRig&) = delete;
    SessionRig& operator=(const SessionRig&) = delete;

    // The serial commands of one code sent from a moment on.
    std::vector<Sent> SentSince(long long from, int code) const {
        std::vector<Sent> list;
        for (const Sent& s : sent)
            if (s.at >= from && s.code == code) list.push_back(s);
        return list;
    }

    // Start-up finds the bridge port of the peer and the logger answers its summary (and, for
    // kinds 3 and 4, its description): the connection is idle, the first poll armed.
    bool ConnectSerial(int port) {
        bridge->bridgePorts.insert(port);
        controller->StartupScan();
        return scheduler.RunUntil(
            [&] { return Presence().m_serialPresent && scheduler.Armed(kTimerSerialIdlePoll); });
    }

  private:
    struct SimDirScope {
        explicit SimDirScope(const QTemporaryDir& dir) {
            setenv("MOLVANE_SIM_DIR", dir.path().toLocal8Bit().constData(), 1);
        }
        ~SimDirScope() { unsetenv("MOLVANE_SIM_DIR"); }
    };
    // Forwards the link's posts to the controller, noting each command as it goes out.
    struct LinkPosts : LinkEvents {
        SessionRig& rig;
        explicit LinkPosts(SessionRig& r) : rig(r) {}
        void PostToMain(int message, long long w, long long l) override {
            if (message == WM_LOGGER_COMMAND_SENT && w == 0)
                rig.sent.push_back({rig.scheduler.Now(), rig.link->PendingCode(),
                                    rig.link->LastDataAddress(), rig.link->LastDataCode()});
            rig.controller->PostToMain(message, w, l);
        }
        void PostToConfig(int message, long long w, long long l) override {
            rig.controller->PostToConfig(message, w, l);
        }
    };

    LanguageScope m_language{kLanguageEnglish};

  public:
    QTemporaryDir dir;

  private:
    SimDirScope m_simDir{dir};  // before anything reads the folder

  public:
    std::unique_ptr<CRecording> recording = NewRecording();
    std::unique_ptr<Ch375Driver> usbDriver;
    std::unique_ptr<Ch341PtDriver> bridgeDriver;
    SimUsbChip* chip = nullptr;    // with Chips::kFakes
    FakeBridge* bridge = nullptr;  // with Chips::kFakes
    RecordingWindow window;
    ManualScheduler scheduler;
    std::vector<Sent> sent;

  private:
    LinkPosts m_events{*this};

  public:
    std::unique_ptr<CLoggerLink> link;
    std::unique_ptr<CSessionController> controller;
};
