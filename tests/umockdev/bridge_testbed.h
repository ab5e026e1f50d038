#pragma once
// An emulated kernel for the serial bridge layer: a umockdev testbed whose sysfs holds USB
// adapters laid out as the kernel lays them out, with uevents for their ports and, when asked,
// a /dev/ttyUSB<k> node backed by a pseudo-terminal. The program under test runs unchanged;
// umockdev's preload (umockdev-wrapper, through run-in-testbed.sh) redirects its /sys, /dev and
// udev socket here.

#include <map>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

// One per test, built from nothing, unlike the process's shared testbed of testbed_base.h:
// port names come back from test to test, and a node's name can be given out once per testbed.
// Whether it can work at all says umock::UnavailableReason().
class BridgeTestbed {
  public:
    // Call with no other thread running: the testbed names itself in the environment
    // ($UMOCKDEV_DIR), which the preload reads on every redirected call.
    BridgeTestbed();
    // Call once every user of the emulated devices has stopped.
    ~BridgeTestbed();
    BridgeTestbed(const BridgeTestbed&) = delete;
    BridgeTestbed& operator=(const BridgeTestbed&) = delete;

    // Plugs a USB adapter vendor:product (four hex digits each) whose one port is ttyUSB<k>:
    // the USB device, its interface, the usb-serial port and the port's tty, whose "add" uevent
    // comes last, when sysfs is complete. With a node, /dev/ttyUSB<k> opens the slave side of a
    // pseudo-terminal whose master side Master(k) gives; its ioctls reach the terminal as on a
    // real port (umockdev would refuse TIOCEXCL). A name with a node can be plugged once per
    // testbed.
    bool Plug(int k, const char* vendor, const char* product, bool node = false);
    // The adapter goes: the tty's "remove" uevent, then the devices leave sysfs.
    void Unplug(int k);
    // The adapter goes with no uevent at all, as when its events are lost.
    void UnplugSilently(int k);
    // Sends a uevent ("add", "change", "remove") for the tty of ttyUSB<k>.
    void Announce(int k, const char* action);
    // The master side of /dev/ttyUSB<k>'s terminal; -1 without a node. The testbed owns it.
    int Master(int k) const;

  private:
    struct Adapter {
        std::string usb;  // the USB device's sysfs path
        std::string tty;  // the tty's sysfs path
    };
    void Remove(int k, bool announce);

    UMockdevTestbed* m_bed = nullptr;
    UMockdevIoctlBase* m_passThrough = nullptr;
    std::map<int, Adapter> m_adapters;
    int m_nextUsb = 1;
};
