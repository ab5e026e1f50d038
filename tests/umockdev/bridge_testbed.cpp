#include "bridge_testbed.h"

#include <umockdev.h>

#include <cerrno>
#include <string>

namespace {

std::string Name(int k) {
    return "ttyUSB" + std::to_string(k);
}

// Hands every ioctl on to the terminal behind the node, as the kernel's tty layer would
// answer it; umockdev itself passes on only the termios requests.
gboolean PassThrough(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    gint error = 0;
    GError* failure = nullptr;
    const gint result = umockdev_ioctl_client_execute(client, &error, &failure);
    if (failure) {
        g_error_free(failure);
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

}  // namespace

BridgeTestbed::BridgeTestbed()
    : m_bed(umockdev_testbed_new()), m_passThrough(umockdev_ioctl_base_new()) {
    g_signal_connect(m_passThrough, "handle-ioctl", G_CALLBACK(PassThrough), nullptr);
}

BridgeTestbed::~BridgeTestbed() {
    // The testbed closes the terminals' master sides, removes its folder and leaves the
    // environment.
    g_object_unref(m_bed);
    g_object_unref(m_passThrough);
}

bool BridgeTestbed::Plug(int k, const char* vendor, const char* product, bool node) {
    if (m_adapters.count(k)) return false;
    const std::string usbName = "usb1/1-" + std::to_string(m_nextUsb);
    const std::string interfaceName = "1-" + std::to_string(m_nextUsb) + ":1.0";
    ++m_nextUsb;
    const std::string port = Name(k);

    gchar* usb = umockdev_testbed_add_device(m_bed, "usb", usbName.c_str(), nullptr, "idVendor",
                                             vendor, "idProduct", product, nullptr, "DEVTYPE",
                                             "usb_device", nullptr);
    if (!usb) return false;
    gchar* interface =
        umockdev_testbed_add_device(m_bed, "usb", interfaceName.c_str(), usb, "bInterfaceNumber",
                                    "00", nullptr, "DEVTYPE", "usb_interface", nullptr);
    gchar* serial = interface ? umockdev_testbed_add_device(m_bed, "usb-serial", port.c_str(),
                                                            interface, nullptr, nullptr)
                              : nullptr;
    Adapter adapter{usb, serial ? std::string(serial) + "/tty/" + port : std::string()};
    g_free(usb);
    g_free(interface);
    if (!serial) return false;

    // The tty comes from a description so that its "add" uevent leaves only once the link to
    // the port device (what the bridge layer walks up from) and the node are there.
    std::string description = "P: " + std::string(serial + 4) + "/tty/" + port + "\n";
    g_free(serial);
    if (node) {
        const std::string devnode = "/dev/" + port;
        if (!umockdev_testbed_attach_ioctl(m_bed, devnode.c_str(), m_passThrough, nullptr))
            return false;
        description += "N: " + port + "\nA: dev=188:" + std::to_string(k) + "\n";
    }
    description += "E: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + port +
                   "\nE: MAJOR=188\nE: MINOR=" + std::to_string(k) + "\nL: device=../../../" +
                   port + "\n";
    GError* failure = nullptr;
    if (!umockdev_testbed_add_from_string(m_bed, description.c_str(), &failure)) {
        if (failure) g_error_free(failure);
        return false;
    }
    m_adapters[k] = adapter;
    return true;
}

void BridgeTestbed::Unplug(int k) {
    Remove(k, true);
}

void BridgeTestbed::UnplugSilently(int k) {
    Remove(k, false);
}

void BridgeTestbed::Remove(int k, bool announce) {
    const auto it = m_adapters.find(k);
    if (it == m_adapters.end()) return;
    // The event needs the device's uevent file, so it goes first; the bridge layer goes by the
    // name of a removed port alone.
    if (announce) umockdev_testbed_uevent(m_bed, it->second.tty.c_str(), "remove");
    umockdev_testbed_remove_device(m_bed, it->second.tty.c_str());
    umockdev_testbed_remove_device(m_bed, it->second.usb.c_str());
    m_adapters.erase(it);
}

void BridgeTestbed::Announce(int k, const char* action) {
    const auto it = m_adapters.find(k);
    if (it != m_adapters.end()) umockdev_testbed_uevent(m_bed, it->second.tty.c_str(), action);
}

int BridgeTestbed::Master(int k) const {
    return umockdev_testbed_get_dev_fd(m_bed, ("/dev/" + Name(k)).c_str());
}
