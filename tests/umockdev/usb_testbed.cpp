/*
 * Emulates a USB data logger chip for tests by placing usbfs device records in the shared umockdev
 * testbed and answering the chip node's ioctls from a shared Model. A test builds an
 * EmulatedLogger, optionally adds fault rules, then calls Plug, which writes the root hub and chip
 * records and attaches OnIoctl to the node. Bulk OUT URBs carry command frames into Deliver, which
 * asks the SimLogger for a reply and splits it into packets that Pump copies into pending IN URBs.
 * Reaped URBs return through the done queue. All Model state is guarded by its mutex, and a
 * removal is announced once, either by Unplug or by the fixture loop after an unplug fault.
 */
#include "usb_testbed.h"

#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <umockdev.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>

#include "link/wire.h"
#include "sim_logger.h"
#include "sim_protocol.h"

namespace umock {

// Matches every frame; pass it where a fault should apply to any command.
FrameMatch AnyFrame() {
    return [](const Bytes&) { return true; };
}

// Matches exactly seven-byte frames that start with the four-byte block head and carry the address
// big-endian in bytes 4 and 5; byte 6 is not checked.
FrameMatch BlockAt(unsigned address) {
    return [address](const Bytes& f) {
        return f.size() == 7 &&
               std::equal(wire::kUsbBlockHead, wire::kUsbBlockHead + 4, f.begin()) &&
               wire::GetBE16(&f[4]) == address;
    };
}

FrameMatch StartsWith(const std::uint8_t* head, std::size_t length) {
    // The prefix is copied into the lambda, so the caller's buffer need not outlive the matcher.
    Bytes prefix(head, head + length);
    return [prefix](const Bytes& f) {
        return f.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), f.begin());
    };
}

namespace {

// Appends v in little-endian order, so 0x1234 adds 0x34 then 0x12, as USB descriptor fields
// require.
void PutLE(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// Two uppercase digits per byte with no separator: {0x0a, 0xff} gives "0AFF", and an empty input
// gives an empty string.
std::string Hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Zero-pads to three digits, so 5 gives "005", the form of usbfs bus and device directory names.
std::string Three(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", n);
    return text;
}

// A device as umockdev-record describes it.
class Record {
  public:
    // The record text opens with the sysfs path line; each builder call appends one line and
    // returns *this so the calls chain.
    explicit Record(const std::string& sysPath) : m_text("P: " + sysPath + "\n") {}
    // The /dev node (a path without /dev/) with what reading it gives.
    Record& Node(const std::string& devPath, const Bytes& contents) {
        // substr(5) drops the first five characters, so "/dev/bus/usb/001/002" is written as
        // "bus/usb/001/002"; devPath must be at least five characters long or substr throws.
        m_text += "N: " + devPath.substr(5) + "=" + Hex(contents) + "\n";
        return *this;
    }
    Record& Property(const std::string& key, const std::string& value) {
        m_text += "E: " + key + "=" + value + "\n";
        return *this;
    }
    // A text attribute; sysfs ends each with a newline.
    Record& Attribute(const std::string& key, const std::string& value) {
        // The value ends with a literal backslash-n escape followed by the real line break that
        // ends the record line.
        m_text += "A: " + key + "=" + value + "\\n\n";
        return *this;
    }
    Record& Binary(const std::string& key, const Bytes& value) {
        m_text += "H: " + key + "=" + Hex(value) + "\n";
        return *this;
    }
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

// Four lowercase hex digits, so 0x1D6B gives "1d6b", the form sysfs uses for idVendor and
// idProduct.
std::string Hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", v);
    return text;
}

// A full-speed root hub (1d6b:0001) per bus, so that the chips have a parent as in a real
// sysfs tree. Root hubs stay for the life of the testbed.
std::string RootHub(int bus) {
    // The mutex and set are static, so each bus gets its hub record once per process, even when
    // several chips plug onto the same bus from different threads.
    static std::mutex mutex;
    static std::set<int> made;
    const std::string name = "usb" + std::to_string(bus);
    std::lock_guard lock(mutex);
    // insert reports true only the first time the bus is seen; later calls skip adding the record
    // and return the same path.
    if (made.insert(bus).second) {
        const Bytes descriptors = {
            0x12, 0x01, 0x10, 0x01, 0x09, 0x00, 0x00, 0x40, 0x6b,
            0x1d, 0x01, 0x00, 0x06, 0x05, 0x03, 0x02, 0x01, 0x01,  // device: a hub
            0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0xe0, 0x00,  // configuration
            0x09, 0x04, 0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00,  // interface
            0x07, 0x05, 0x81, 0x03, 0x02, 0x00, 0xff,              // status endpoint
        };
        Record hub("/devices/" + name);
        hub.Property("SUBSYSTEM", "usb")
            .Property("DEVTYPE", "usb_device")
            .Property("DRIVER", "usb")
            .Property("DEVNAME", "/dev/bus/usb/" + Three(bus) + "/001")
            .Property("BUSNUM", Three(bus))
            .Property("DEVNUM", "001")
            .Attribute("busnum", std::to_string(bus))
            .Attribute("devnum", "1")
            .Attribute("devpath", "0")
            .Attribute("idVendor", "1d6b")
            .Attribute("idProduct", "0001")
            .Attribute("speed", "12")
            .Attribute("bConfigurationValue", "1")
            .Attribute("bNumConfigurations", "1")
            .Attribute("bDeviceClass", "09")
            .Binary("descriptors", descriptors);
        // Added while the lock is still held, so a second caller cannot return the hub path before
        // the hub record exists.
        Testbed::Shared().AddFromString(hub.Text());
    }
    return "/sys/devices/" + name;
}

// Next address handed out when a UsbPlace gives no device number; Plug turns it into a value from
// 2 to 127.
std::atomic<int> g_nextDevice{2};

}  // namespace

// The packet size is stored little-endian in both bulk endpoint descriptors; the interrupt
// endpoint keeps its own fixed size, and the result is what Plug shows both as the node's read()
// contents and as the descriptors attribute.
Bytes ChipDescriptors(std::uint16_t vendor, std::uint16_t product, int packetSize) {
    const auto low = std::uint8_t(packetSize & 0xff), high = std::uint8_t(packetSize >> 8);
    Bytes d = {0x12, 0x01, 0x10, 0x01, 0xff, 0x00, 0x00, 0x08};  // USB 1.1, vendor class
    PutLE(d, vendor);
    PutLE(d, product);
    const Bytes rest = {
        0x00, 0x02, 0x00, 0x00, 0x00, 0x01,                    // bcdDevice 2.00, 1 configuration
        0x09, 0x02, 0x27, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  // configuration, 100 mA
        0x09, 0x04, 0x00, 0x00, 0x03, 0xff, 0x01, 0x02, 0x00,  // interface 0, three endpoints
        0x07, 0x05, 0x82, 0x02, low,  high, 0x00,              // bulk in 0x82
        0x07, 0x05, 0x02, 0x02, low,  high, 0x00,              // bulk out 0x02
        0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x01,              // interrupt in 0x81
    };
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}

// ---- the chip's state, shared by umockdev's thread (ioctls), the fixture's thread
// (announcing a removal) and the test ----

struct EmulatedLogger::Model : std::enable_shared_from_this<EmulatedLogger::Model> {
    // Pump ends an IN URB on a packet shorter than this, and Queue cuts replies into pieces of
    // this size, so changing it mid-transfer alters where transfers end.
    int packetSize = EmulatedLogger::kPacket;  // of both bulk endpoints; set before plugging
    enum class Fault { kLate, kStallOut, kStallIn, kSplit, kShort, kSilent, kUnplug };
    // A fault the test armed: times counts the frames it still applies to, a negative value never
    // runs out and zero is spent; keep is read only for kShort.
    struct Rule {
        Fault fault;
        FrameMatch match;
        int times;
        std::size_t keep;
    };
    // One bulk IN packet; reply numbers the reply it came from so ReleaseHeld can free a whole
    // reply, and held keeps it out of every URB until then.
    struct Packet {
        Bytes bytes;
        int reply;
        bool held;
    };
    // Each non-null pointer holds its own GObject reference, dropped by Release; copies of an Urb
    // share those references, so exactly one copy may be released.
    struct Urb {
        UMockdevIoctlClient* owner = nullptr;  // the open file that submitted it
        UMockdevIoctlData* data = nullptr;     // the usbdevfs_urb, resolved
        UMockdevIoctlData* buffer = nullptr;   // its buffer, resolved
        unsigned char endpoint = 0;
        int length = 0;
        int filled = 0;
        int status = 0;
    };

    std::shared_ptr<SimLogger> logger;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;

    // The current plug.
    std::string node, sysPath;
    // Address on the bus for the current plug; with bus it gives the sysfs device number link that
    // AnnounceRemoval deletes.
    int bus = 0, device = 0;
    bool plugged = false;         // the sysfs entry is there
    // Starts true so ioctls before the first Plug answer ENODEV; Plug clears it and Unplug, an
    // unplug fault or the destructor set it.
    bool gone = true;             // URBs fail
    // Lets only one of Unplug and the fixture loop run the removal; Plug clears it for the next
    // plug.
    bool removalClaimed = false;  // someone is announcing the removal

    // stallInArmed is set by a matching IN stall rule and turned into haltedIn by Pump on the next
    // pending IN URB, so the stall hits the transfer after the command.
    bool haltedIn = false, haltedOut = false, stallInArmed = false;
    std::vector<Rule> rules;
    // Packets waiting for IN URBs, oldest first; a held packet at the front blocks every packet
    // behind it.
    std::deque<Packet> fifo;
    int nextReply = 0;
    std::deque<Urb> pendingIn;
    // Ended URBs waiting to be reaped; each file reaps only its own, oldest first.
    std::deque<Urb> done;
    UMockdevIoctlClient* claimedBy = nullptr;  // the open file holding interface 0

    // Every command frame delivered to the chip, in order, for tests to inspect; frames that ended
    // in a stall are not included.
    std::vector<Bytes> frames;
    std::vector<UrbRecord> urbs;
    // Clear-halt counts, index 0 for the OUT endpoint and 1 for the IN endpoint.
    int clearHalts[2] = {0, 0};
    int discards = 0;

    ~Model() {
        // URBs never reaped still hold references to their client and data, which are dropped
        // here.
        for (Urb& u : pendingIn) Release(u);
        for (Urb& u : done) Release(u);
        if (claimedBy) g_object_unref(claimedBy);
    }

    static void Release(Urb& u) {
        if (u.data) g_object_unref(u.data);
        if (u.buffer) g_object_unref(u.buffer);
        if (u.owner) g_object_unref(u.owner);
        u.data = u.buffer = nullptr;
        u.owner = nullptr;
    }

    // The kernel keeps URBs per open file and throws away those of a file that is closed;
    // the interface it claimed is free again.
    void ForgetClosedFiles() {
        // A URB without an owner is kept; only those whose file has disconnected are thrown away.
        auto closed = [](const Urb& u) {
            return u.owner && !umockdev_ioctl_client_get_connected(u.owner);
        };
        for (std::deque<Urb>* list : {&pendingIn, &done})
            for (auto it = list->begin(); it != list->end();) {
                if (closed(*it)) {
                    Release(*it);
                    it = list->erase(it);
                } else {
                    ++it;
                }
            }
        // Frees the interface claim too, so another file can claim it without EBUSY.
        if (claimedBy && !umockdev_ioctl_client_get_connected(claimedBy)) {
            g_object_unref(claimedBy);
            claimedBy = nullptr;
        }
    }

    // The first rule of the fault that matches the frame, used up; null when none.
    const Rule* Take(Fault fault, const Bytes& frame) {
        // Rules are searched in the order the test added them, so when two rules of one fault
        // match, the earlier is used up first.
        for (Rule& r : rules)
            if (r.fault == fault && r.times != 0 && r.match(frame)) {
                if (r.times > 0) --r.times;
                return &r;
            }
        return nullptr;
    }

    void Finish(Urb u, int status) {
        u.status = status;
        if (u.data) {
            // An IN URB reports the bytes Pump copied; an OUT URB reports its whole buffer when it
            // succeeded and 0 when it failed.
            int actual = (u.endpoint & 0x80) ? u.filled : (status == 0 ? u.length : 0);
            // Status and actual length are written into the caller's usbdevfs_urb so they are
            // visible once the URB is reaped.
            umockdev_ioctl_data_update(u.data, offsetof(usbdevfs_urb, status),
                                       reinterpret_cast<guint8*>(&status), sizeof status);
            umockdev_ioctl_data_update(u.data, offsetof(usbdevfs_urb, actual_length),
                                       reinterpret_cast<guint8*>(&actual), sizeof actual);
            // Only URBs whose data was resolved are logged, with endpoint, requested length,
            // status and actual length.
            urbs.push_back({u.endpoint, u.length, status, actual});
        }
        // Called with the mutex held; notify_all wakes any waiter on changed.
        done.push_back(u);
        changed.notify_all();
    }

    // Ends the IN URBs that can end now, oldest first.
    void Pump() {
        while (!pendingIn.empty()) {
            Urb& u = pendingIn.front();
            // Once the chip is gone every pending URB fails, not just the front one.
            if (gone) {
                FailAll(-ESHUTDOWN);
                return;
            }
            if (stallInArmed) {
                stallInArmed = false;
                haltedIn = true;
            }
            if (haltedIn) {
                // A halted IN endpoint fails each waiting URB with -EPIPE, one per pass, until
                // USBDEVFS_CLEAR_HALT clears it.
                Urb ended = u;
                pendingIn.pop_front();
                Finish(ended, -EPIPE);
                continue;
            }
            bool ended = false;
            int status = 0;
            while (!fifo.empty() && !fifo.front().held) {
                Packet& p = fifo.front();
                // Example: packet size 64, a URB of 256 bytes and packets of 64, 64 and 10 bytes
                // leave filled at 138 and end the URB with status 0 on the short packet.
                const int room = u.length - u.filled;
                const int size = int(p.bytes.size());
                const int take = std::min(room, size);
                if (take > 0)
                    umockdev_ioctl_data_update(u.buffer, std::size_t(u.filled), p.bytes.data(),
                                               take);
                u.filled += take;
                fifo.pop_front();
                // A 300-byte packet into 256 bytes of room copies 256, drops the rest with the
                // packet and ends the URB with -EOVERFLOW.
                if (size > room) {  // babble: the packet does not fit
                    status = -EOVERFLOW;
                    ended = true;
                    break;
                }
                // A packet of exactly packetSize does not end the URB until the buffer is full, so
                // a zero-length packet is needed to end a reply that fills whole packets.
                if (size < packetSize || u.filled == u.length) {
                    ended = true;
                    break;
                }
            }
            // The front URB stays pending and later URBs are not tried, since packets go to URBs
            // strictly in order.
            if (!ended) return;  // waits for more packets
            Urb finished = u;
            pendingIn.pop_front();
            Finish(finished, status);
        }
    }

    // URBs of files opened on an earlier plug of the chip end as the device they were for did.
    void FailStale() {
        // Compares each owner's devnode with the current node, so a file opened on an earlier plug
        // keeps no URB pending on the new one.
        for (auto it = pendingIn.begin(); it != pendingIn.end();) {
            const char* devnode =
                it->owner ? umockdev_ioctl_client_get_devnode(it->owner) : nullptr;
            if (!devnode || node != devnode) {
                Urb u = *it;
                it = pendingIn.erase(it);
                Finish(u, -ESHUTDOWN);
            } else {
                ++it;
            }
        }
    }

    void FailAll(int status) {
        while (!pendingIn.empty()) {
            Urb u = pendingIn.front();
            pendingIn.pop_front();
            Finish(u, status);
        }
    }

    void Queue(const Bytes& reply, bool late, bool split, const Rule* shortRule) {
        // Every packet of this reply shares id, which ReleaseHeld uses to free them together.
        const int id = nextReply++;
        std::size_t keep = reply.size();
        // A short rule cuts the reply to at most keep bytes; a longer keep leaves it whole.
        if (shortRule) keep = std::min(keep, shortRule->keep);
        std::vector<Bytes> packets;
        std::size_t pos = 0;
        // The split fault sends the first seven bytes as their own packet. Example: a 100-byte
        // reply with packet size 64 becomes packets of 7, 64 and 29 bytes.
        if (split && keep > 7) {
            packets.emplace_back(reply.begin(), reply.begin() + 7);
            pos = 7;
        }
        while (pos < keep) {
            const std::size_t n = std::min<std::size_t>(std::size_t(packetSize), keep - pos);
            packets.emplace_back(reply.begin() + std::ptrdiff_t(pos),
                                 reply.begin() + std::ptrdiff_t(pos + n));
            pos += n;
        }
        // A cut reply ends in a short packet, a zero-length one when it fills whole packets.
        if (shortRule && (packets.empty() || packets.back().size() == std::size_t(packetSize)))
            packets.emplace_back();
        // late marks every packet held, so the whole reply waits until the host discards an IN
        // URB.
        for (Bytes& p : packets) fifo.push_back({std::move(p), id, late});
    }

    // A command frame the chip took. Returns true when the chip goes because of it.
    bool Deliver(const Bytes& frame) {
        frames.push_back(frame);
        // An unplug rule is checked first; when it matches, the other rules are not used up and
        // the logger is not asked for a reply.
        if (Take(Fault::kUnplug, frame)) {
            gone = true;
            FailAll(-ESHUTDOWN);
            return true;
        }
        // A silent frame is still answered by the logger, so its state moves on, but the reply is
        // dropped.
        const bool silent = Take(Fault::kSilent, frame) != nullptr;
        const bool late = Take(Fault::kLate, frame) != nullptr;
        const bool split = Take(Fault::kSplit, frame) != nullptr;
        const Rule* shortRule = Take(Fault::kShort, frame);
        if (Take(Fault::kStallIn, frame)) stallInArmed = true;
        const SimUsbReply reply = AnswerUsbFrame(*logger, frame.data(), frame.size());
        if (!silent && !reply.bytes.empty()) Queue(reply.bytes, late, split, shortRule);
        // New packets may end IN URBs that were already waiting.
        Pump();
        return false;
    }

    // The host gave up on an IN URB: a reply held back goes to the next one.
    void ReleaseHeld() {
        // Only a held reply at the front of the queue is freed; held replies behind it stay held.
        if (fifo.empty() || !fifo.front().held) return;
        const int reply = fifo.front().reply;
        for (Packet& p : fifo)
            if (p.reply == reply) p.held = false;
    }
};

namespace {

void AnnounceRemoval(const std::shared_ptr<EmulatedLogger::Model>& m) {
    std::string sysPath, node, numberLink;
    {
        std::lock_guard lock(m->mutex);
        // Returns when the removal is already being announced or nothing is plugged, so the first
        // of Unplug and the fixture loop does the work.
        if (m->removalClaimed || !m->plugged) return;
        m->removalClaimed = true;
        sysPath = m->sysPath;
        node = m->node;
        // Example: bus 2, device 5 gives "/sys/dev/char/189:132", the same number Plug wrote into
        // the chip's MINOR property and dev attribute.
        numberLink = "/sys/dev/char/189:" + std::to_string((m->bus - 1) * 128 + m->device - 1);
    }
    // The testbed calls run without the mutex, so OnIoctl can still take it while the removal is
    // announced.
    Testbed& tb = Testbed::Shared();
    // The kernel's order: the device's uevent while its sysfs entry is still readable, then
    // the entry and (udev) the node go. umockdev leaves the device number's link behind, which
    // would stop a later device with that number, at another port, from being added.
    tb.Uevent(sysPath, "remove");
    tb.RemoveDevice(sysPath);
    tb.RemoveFile(numberLink);
    tb.RemoveFile(node);
    // Cleared last, so WaitUnplugged returns only once the entry, link and node are gone.
    std::lock_guard lock(m->mutex);
    m->plugged = false;
    m->changed.notify_all();
}

// Follows the ioctl argument as a pointer to a T and copies it out; false when umockdev cannot
// resolve it.
template <typename T>
bool ReadArg(UMockdevIoctlData* arg, T& value) {
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
    if (!d) return false;
    std::memcpy(&value, d->data, sizeof(T));
    g_object_unref(d);
    return true;
}

// Follows the ioctl argument as a pointer to a T and writes value through it; false when umockdev
// cannot resolve it.
template <typename T>
bool WriteArg(UMockdevIoctlData* arg, const T& value) {
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(T), nullptr);
    if (!d) return false;
    umockdev_ioctl_data_update(d, 0, reinterpret_cast<guint8*>(const_cast<T*>(&value)), sizeof(T));
    g_object_unref(d);
    return true;
}

// Owned by the signal connection and freed by FreeHandlerData when it is dropped; the shared_ptr
// keeps the Model alive for as long as OnIoctl can run.
struct HandlerData {
    std::shared_ptr<EmulatedLogger::Model> model;
};

void FreeHandlerData(gpointer data, GClosure*) {
    delete static_cast<HandlerData*>(data);
}

// Runs on umockdev's thread for every ioctl on an attached node; each path completes the client
// once and returns TRUE to say the ioctl was handled.
gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    using Model = EmulatedLogger::Model;
    const std::shared_ptr<Model>& m = static_cast<HandlerData*>(data)->model;
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // Read once per process; when set, each ioctl is traced to stderr with its first argument
    // word.
    static const bool debug = std::getenv("MOLVANE_UMOCKDEV_DEBUG") != nullptr;
    if (debug) {
        gulong value = 0;
        if (arg->data_len >= int(sizeof value)) std::memcpy(&value, arg->data, sizeof value);
        std::fprintf(stderr, "umock: file %p on %s: ioctl %#lx (%#lx)\n",
                     static_cast<void*>(client), umockdev_ioctl_client_get_devnode(client), request,
                     value);
    }
    auto fail = [client](int error) {
        umockdev_ioctl_client_complete(client, -1, error);
        return TRUE;
    };
    auto ok = [client](long result = 0) {
        umockdev_ioctl_client_complete(client, result, 0);
        return TRUE;
    };

    // Snapshot under the lock; the request branches use it without taking the lock again, so a
    // removal during the switch is seen at the next ioctl.
    bool gone;
    {
        std::lock_guard lock(m->mutex);
        m->ForgetClosedFiles();
        // URBs only ever end on this thread: a removal the test made ends them here.
        if (m->gone)
            m->FailAll(-ESHUTDOWN);
        else
            m->FailStale();
        // A file of an earlier plug reaches a device that is no more.
        const char* devnode = umockdev_ioctl_client_get_devnode(client);
        // A file whose devnode differs from the current node belongs to an earlier plug and gets
        // ENODEV even when a chip is plugged again.
        gone = m->gone || !devnode || m->node != devnode;
    }

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            const std::uint32_t caps = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                                       USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                       USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
            // ENODEV is chosen before the write, so a gone device never writes the capabilities.
            if (gone) return fail(ENODEV);
            return WriteArg(arg, caps) ? ok() : fail(EFAULT);
        }
        case USBDEVFS_CONNECTINFO: {
            usbdevfs_connectinfo info{};
            {
                std::lock_guard lock(m->mutex);
                // The address is read under the lock, since Plug can change it.
                info.devnum = unsigned(m->device);
            }
            if (gone) return fail(ENODEV);
            return WriteArg(arg, info) ? ok() : fail(EFAULT);
        }
        case USBDEVFS_GET_SPEED:
            return gone ? fail(ENODEV) : ok(USB_SPEED_FULL);
        case USBDEVFS_CONTROL: {
            if (gone) return fail(ENODEV);
            UMockdevIoctlData* c =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
            if (!c) return fail(EFAULT);
            const auto* ctrl = reinterpret_cast<const usbdevfs_ctrltransfer*>(c->data);
            gboolean result;
            // Only GET_CONFIGURATION: libusb asks it when it is handed an open node.
            if (ctrl->bRequestType == USB_DIR_IN && ctrl->bRequest == USB_REQ_GET_CONFIGURATION &&
                ctrl->wLength >= 1) {
                UMockdevIoctlData* d = umockdev_ioctl_data_resolve(
                    c, offsetof(usbdevfs_ctrltransfer, data), ctrl->wLength, nullptr);
                // The chip has a single configuration, numbered 1, and ok(1) reports one byte
                // transferred.
                std::uint8_t configuration = 1;
                if (d) {
                    umockdev_ioctl_data_update(d, 0, &configuration, 1);
                    g_object_unref(d);
                }
                result = d ? ok(1) : fail(EFAULT);
            } else {
                result = fail(EPIPE);
            }
            g_object_unref(c);
            return result;
        }
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM: {
            if (gone) return fail(ENODEV);
            // One open file at a time holds the interface, as the kernel has it.
            std::lock_guard lock(m->mutex);
            // A second claim by the holder succeeds without taking another reference.
            if (m->claimedBy && m->claimedBy != client) return fail(EBUSY);
            if (!m->claimedBy) m->claimedBy = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
            return ok();
        }
        case USBDEVFS_RELEASEINTERFACE: {
            if (gone) return fail(ENODEV);
            std::lock_guard lock(m->mutex);
            // Releasing an interface the file does not hold fails with EINVAL and leaves the claim
            // as it was.
            if (m->claimedBy != client) return fail(EINVAL);
            g_object_unref(m->claimedBy);
            m->claimedBy = nullptr;
            return ok();
        }
        case USBDEVFS_RESET:
        case USBDEVFS_RESETEP:
            return gone ? fail(ENODEV) : ok();
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            // No kernel driver is bound to the interface, none can be attached again.
            return fail(gone ? ENODEV : ENODATA);
        case USBDEVFS_CLEAR_HALT: {
            unsigned int endpoint = 0;
            // The endpoint is read before the gone check, so an unreadable argument gives EFAULT
            // even for a removed device.
            if (!ReadArg(arg, endpoint)) return fail(EFAULT);
            if (gone) return fail(ENODEV);
            std::lock_guard lock(m->mutex);
            if (endpoint == EmulatedLogger::kIn) {
                ++m->clearHalts[1];
                m->haltedIn = false;
                // Clearing the IN halt lets packets already queued reach pending URBs.
                m->Pump();
            } else if (endpoint == EmulatedLogger::kOut) {
                ++m->clearHalts[0];
                m->haltedOut = false;
            } else {
                return fail(ENOENT);
            }
            return ok();
        }
        case USBDEVFS_SUBMITURB: {
            if (gone) return fail(ENODEV);
            UMockdevIoctlData* urbData =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
            if (!urbData) return fail(EFAULT);
            const auto* urb = reinterpret_cast<const usbdevfs_urb*>(urbData->data);
            // Only bulk URBs on the two emulated endpoints are taken; anything else gets ENOENT
            // and its data reference is dropped.
            if (urb->type != USBDEVFS_URB_TYPE_BULK ||
                (urb->endpoint != EmulatedLogger::kIn && urb->endpoint != EmulatedLogger::kOut) ||
                urb->buffer_length < 0) {
                g_object_unref(urbData);
                return fail(ENOENT);
            }
            Model::Urb u;
            u.data = urbData;
            u.endpoint = urb->endpoint;
            u.length = urb->buffer_length;
            if (u.length > 0) {
                // The buffer is resolved only for a non-empty URB, so a zero-length URB carries no
                // buffer and delivers an empty frame.
                u.buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                       std::size_t(u.length), nullptr);
                if (!u.buffer) {
                    g_object_unref(urbData);
                    return fail(EFAULT);
                }
            }
            // The client reference is taken now because every later exit, even a refusal, goes
            // through Release.
            u.owner = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
            bool unplug = false;
            Bytes frame;
            {
                std::lock_guard lock(m->mutex);
                // gone is read again under the lock, since the device may have gone since the
                // snapshot.
                int refused = m->gone ? ENODEV : 0;
                // The kernel claims the interface for a file that did not; another file's claim
                // keeps it out.
                if (!refused && m->claimedBy && m->claimedBy != client) refused = EBUSY;
                if (refused) {
                    Model::Release(u);
                    return fail(refused);
                }
                // Only a file with no claim of its own gets one here; the holder keeps it.
                if (!m->claimedBy) m->claimedBy = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
                if (u.endpoint == EmulatedLogger::kIn) {
                    m->pendingIn.push_back(u);
                    m->Pump();
                } else {
                    // The frame is copied before Finish and Deliver, so it does not depend on the
                    // URB data after that.
                    if (u.buffer) frame.assign(u.buffer->data, u.buffer->data + u.length);
                    // A halted OUT endpoint fails every URB with -EPIPE without delivering it
                    // until the halt is cleared.
                    if (m->haltedOut) {
                        m->Finish(u, -EPIPE);
                        frame.clear();
                    } else if (m->Take(Model::Fault::kStallOut, frame)) {
                        m->haltedOut = true;
                        m->Finish(u, -EPIPE);
                        frame.clear();
                    } else {
                        m->Finish(u, 0);
                        unplug = m->Deliver(frame);
                    }
                }
            }
            // The removal runs on the fixture's loop because this thread must not block on testbed
            // calls; the lambda keeps its own shared_ptr to the Model.
            if (unplug) Testbed::Shared().Loop().Invoke([model = m] { AnnounceRemoval(model); });
            return ok();
        }
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: {
            // The oldest ended URB of this file. (libusb only reaps without waiting; a waiting
            // reap is answered the same way.)
            Model::Urb u;
            {
                std::lock_guard lock(m->mutex);
                // done is shared by all files, so only this client's oldest URB is taken.
                const auto it =
                    std::find_if(m->done.begin(), m->done.end(),
                                 [client](const Model::Urb& d) { return d.owner == client; });
                // With nothing to reap, a live device gives EAGAIN and a removed one ENODEV.
                if (it == m->done.end()) return fail(gone ? ENODEV : EAGAIN);
                u = *it;
                m->done.erase(it);
            }
            UMockdevIoctlData* pointer =
                umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
            if (!pointer) {
                Model::Release(u);
                return fail(EFAULT);
            }
            // The reaped URB is reported by storing its own user-space address through the
            // argument pointer.
            umockdev_ioctl_data_set_ptr(pointer, 0, u.data);
            ok();
            g_object_unref(pointer);
            // Release drops the references the URB held since it was submitted; u.data itself
            // remains owned by the client's memory.
            Model::Release(u);
            return TRUE;
        }
        case USBDEVFS_DISCARDURB: {
            // The argument is compared as the user-space address of the URB to cancel.
            gulong address = 0;
            if (arg->data_len >= int(sizeof address))
                std::memcpy(&address, arg->data, sizeof address);
            std::lock_guard lock(m->mutex);
            for (auto it = m->pendingIn.begin(); it != m->pendingIn.end(); ++it) {
                // Only a still-pending IN URB of this file can be discarded; OUT URBs end at once,
                // so they never match.
                if (it->owner == client && it->data && it->data->client_addr == address) {
                    Model::Urb u = *it;
                    m->pendingIn.erase(it);
                    ++m->discards;
                    m->Finish(u, -ENOENT);
                    // The discarded URB ends with -ENOENT; a late reply waiting at the front is
                    // then freed, so the next IN URB receives it.
                    m->ReleaseHeld();
                    m->Pump();
                    return ok();
                }
            }
            return fail(EINVAL);  // ended already: the file reaps it
        }
        default:
            std::fprintf(stderr, "umock: ioctl %#lx on the chip is not emulated\n", request);
            return fail(ENOTTY);
    }
}

}  // namespace

// ---- EmulatedLogger ----

EmulatedLogger::EmulatedLogger(std::shared_ptr<SimLogger> logger, UsbPlace place,
                               std::uint16_t vendor, std::uint16_t product)
    : m_logger(std::move(logger)),
      m_model(std::make_shared<Model>()),
      m_place(std::move(place)),
      m_vendor(vendor),
      m_product(product) {
    // The Model gets its own reference so Deliver can call the logger without the EmulatedLogger.
    m_model->logger = m_logger;
    m_handler = umockdev_ioctl_base_new();
    // HandlerData holds a shared_ptr to the Model and is deleted by FreeHandlerData when the
    // connection goes, so OnIoctl never sees a freed Model.
    g_signal_connect_data(m_handler, "handle-ioctl", G_CALLBACK(OnIoctl), new HandlerData{m_model},
                          &FreeHandlerData, GConnectFlags(0));
}

EmulatedLogger::~EmulatedLogger() {
    Testbed& tb = Testbed::Shared();
    // Flushing first lets a removal queued by an unplug fault finish, so Unplug does not announce
    // it twice.
    tb.Loop().Flush();  // a removal the chip decided on is announced first
    Unplug();
    {
        std::lock_guard lock(m_model->mutex);
        // Set after Unplug as well, since Unplug returns early when nothing was plugged; later
        // ioctls on still-open files then fail with ENODEV.
        m_model->gone = true;
    }
    // Every node attached across all plugs is detached before the handler's reference is dropped.
    for (const std::string& node : m_attached) tb.DetachIoctl(node);
    g_object_unref(m_handler);
}

void EmulatedLogger::SetPacketSize(int bytes) {
    std::lock_guard lock(m_model->mutex);
    // Must be called before Plug, which writes the size into the descriptors; later it changes
    // only how Queue and Pump cut packets.
    m_model->packetSize = bytes;
}

bool EmulatedLogger::Plug(unsigned nodeMode) {
    Testbed& tb = Testbed::Shared();
    // A removal still queued on the loop is announced first, so Plugged reports the true state.
    tb.Loop().Flush();
    if (Plugged()) return true;
    const std::string hub = RootHub(m_place.bus);
    // The kernel hands out addresses 1..127 on a bus, the root hub having 1.
    const int device = m_place.device ? m_place.device : 2 + (g_nextDevice++ - 2) % 126;
    const std::string name = std::to_string(m_place.bus) + "-" + m_place.port;
    const std::string node = "/dev/bus/usb/" + Three(m_place.bus) + "/" + Three(device);
    // Example: bus 1, device 2 gives minor 1.
    const int minor = (m_place.bus - 1) * 128 + device - 1;
    {
        std::lock_guard lock(m_model->mutex);
        // The node, path and address are set before the record is added, so ioctls that arrive as
        // soon as the node exists see the new plug.
        m_model->node = node;
        m_model->sysPath = hub + "/" + name;
        m_model->bus = m_place.bus;
        m_model->device = device;
        m_model->gone = false;
        m_model->removalClaimed = false;
        m_model->haltedIn = m_model->haltedOut = m_model->stallInArmed = false;
        m_model->fifo.clear();
        // A claim left from an earlier plug is dropped, so the first file of the new plug can
        // claim the interface.
        if (m_model->claimedBy) g_object_unref(m_model->claimedBy);
        m_model->claimedBy = nullptr;
    }
    // The handler first, so the node answers as soon as the "add" uevent is out.
    if (!tb.AttachIoctl(node, m_handler)) return false;
    // Remembered even if adding the record fails below, so the destructor still detaches it.
    m_attached.insert(node);
    const Bytes descriptors = ChipDescriptors(m_vendor, m_product, m_model->packetSize);
    Record chip("/devices/usb" + std::to_string(m_place.bus) + "/" + name);
    chip.Node(node, descriptors)  // usbfs gives the descriptors to read()
        .Property("SUBSYSTEM", "usb")
        .Property("DEVTYPE", "usb_device")
        .Property("DRIVER", "usb")
        .Property("DEVNAME", node)
        .Property("BUSNUM", Three(m_place.bus))
        .Property("DEVNUM", Three(device))
        .Property("MAJOR", "189")
        .Property("MINOR", std::to_string(minor))
        .Property("PRODUCT", Hex4(m_vendor) + "/" + Hex4(m_product) + "/200")
        .Property("TYPE", "255/0/0")
        .Attribute("idVendor", Hex4(m_vendor))
        .Attribute("idProduct", Hex4(m_product))
        .Attribute("busnum", std::to_string(m_place.bus))
        .Attribute("devnum", std::to_string(device))
        .Attribute("devpath", m_place.port)
        .Attribute("speed", "12")
        .Attribute("bConfigurationValue", "1")
        .Attribute("bNumConfigurations", "1")
        .Attribute("bNumInterfaces", " 1")
        .Attribute("bDeviceClass", "ff")
        .Attribute("bMaxPacketSize0", "8")
        .Attribute("version", " 1.10")
        .Attribute("dev", "189:" + std::to_string(minor))
        .Binary("descriptors", descriptors);
    const std::string& record = chip.Text();
    if (!tb.AddFromString(record)) return false;
    // When the record did not create the node, it is written with the descriptors; the mode is
    // then applied to the real file in both cases.
    if (!tb.Exists(node)) tb.WriteFile(node, descriptors, nodeMode);
    ::chmod(tb.RealPath(node).c_str(), nodeMode);
    std::lock_guard lock(m_model->mutex);
    // Set only after the record and node exist, so AnnounceRemoval never runs for a half-made
    // plug.
    m_model->plugged = true;
    return true;
}

void EmulatedLogger::Unplug() {
    {
        std::lock_guard lock(m_model->mutex);
        if (!m_model->plugged) return;
        // URBs in flight end (-ESHUTDOWN) at the next ioctl, on umockdev's thread.
        m_model->gone = true;
    }
    // AnnounceRemoval returns at once when the fixture loop already claimed the removal.
    AnnounceRemoval(m_model);
    // Announced by the fixture's thread in the meantime: wait for it to end.
    WaitUnplugged();
}

bool EmulatedLogger::Plugged() const {
    std::lock_guard lock(m_model->mutex);
    return m_model->plugged;
}

std::string EmulatedLogger::Node() const {
    std::lock_guard lock(m_model->mutex);
    return m_model->node;
}

std::string EmulatedLogger::SysPath() const {
    std::lock_guard lock(m_model->mutex);
    return m_model->sysPath;
}

int EmulatedLogger::Bus() const {
    // Taken from the place given at construction, so it needs no lock.
    return m_place.bus;
}

int EmulatedLogger::Device() const {
    std::lock_guard lock(m_model->mutex);
    return m_model->device;
}

void EmulatedLogger::LateReply(FrameMatch which, int times) {
    std::lock_guard lock(m_model->mutex);
    // Keep is unused for this fault and left at zero.
    m_model->rules.push_back({Model::Fault::kLate, std::move(which), times, 0});
}

void EmulatedLogger::Stall(unsigned char endpoint, FrameMatch which, int times) {
    std::lock_guard lock(m_model->mutex);
    // Any endpoint other than kIn arms an OUT stall.
    m_model->rules.push_back({endpoint == kIn ? Model::Fault::kStallIn : Model::Fault::kStallOut,
                              std::move(which), times, 0});
}

void EmulatedLogger::SplitEchoAndBody(FrameMatch which, int times) {
    std::lock_guard lock(m_model->mutex);
    m_model->rules.push_back({Model::Fault::kSplit, std::move(which), times, 0});
}

void EmulatedLogger::ShortReply(FrameMatch which, std::size_t keep, int times) {
    std::lock_guard lock(m_model->mutex);
    m_model->rules.push_back({Model::Fault::kShort, std::move(which), times, keep});
}

void EmulatedLogger::Silent(FrameMatch which, int times) {
    std::lock_guard lock(m_model->mutex);
    m_model->rules.push_back({Model::Fault::kSilent, std::move(which), times, 0});
}

void EmulatedLogger::UnplugOn(FrameMatch which) {
    std::lock_guard lock(m_model->mutex);
    // Applies once: the first matching frame removes the chip.
    m_model->rules.push_back({Model::Fault::kUnplug, std::move(which), 1, 0});
}

std::vector<Bytes> EmulatedLogger::Frames() const {
    std::lock_guard lock(m_model->mutex);
    return m_model->frames;
}

// Pairs each block request's address with its seventh byte, in the order the frames arrived.
std::vector<std::pair<unsigned, int>> EmulatedLogger::BlockRequests() const {
    std::vector<std::pair<unsigned, int>> blocks;
    // Frames() copies under the lock, so the scan runs without holding it.
    for (const Bytes& f : Frames())
        if (f.size() == 7 && std::equal(wire::kUsbBlockHead, wire::kUsbBlockHead + 4, f.begin()))
            blocks.emplace_back(unsigned(wire::GetBE16(&f[4])), int(f[6]));
    return blocks;
}

std::vector<UrbRecord> EmulatedLogger::Urbs() const {
    std::lock_guard lock(m_model->mutex);
    return m_model->urbs;
}

int EmulatedLogger::ClearHalts(unsigned char endpoint) const {
    std::lock_guard lock(m_model->mutex);
    // Any endpoint other than kIn reads the OUT count.
    return m_model->clearHalts[endpoint == kIn ? 1 : 0];
}

int EmulatedLogger::Discards() const {
    std::lock_guard lock(m_model->mutex);
    return m_model->discards;
}

std::size_t EmulatedLogger::Queued() const {
    std::lock_guard lock(m_model->mutex);
    std::size_t n = 0;
    // Counts held packets too, and zero-length packets add nothing.
    for (const auto& p : m_model->fifo) n += p.bytes.size();
    return n;
}

bool EmulatedLogger::WaitUnplugged(int timeoutMs) const {
    std::unique_lock lock(m_model->mutex);
    // Returns false if the entry is still plugged when timeoutMs runs out; the wait wakes on each
    // notify of changed and checks plugged again.
    return m_model->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [this] { return !m_model->plugged; });
}

}  // namespace umock
