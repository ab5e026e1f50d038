#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

// The USB-serial bridge chip of the serial loggers: which COM ports belong to it, where each is
// plugged in, and when such a port arrives or goes. Port COMn is /dev/ttyUSB(n-1) on real
// hardware (the kernel's ch341 driver) and $MOLVANE_SIM_DIR/com/COM<n> when simulating. A tty
// number follows the order of arrival; the place, the bridge's USB interface ("1-2.4:1.0": port
// path, configuration and interface), is where the adapter sits.

constexpr int kCh341MaxPorts = 256;

// Called with n > 0 when port COMn of a bridge chip arrived and -n when it was removed (0: a
// bridge chip without a port turned up, see BridgesWithoutPort). Runs on
// the layer's own thread (never the window's thread), with the context pointer it was
// registered with.
using Ch341NotifyRoutine = void (*)(void* context, long value);

class Ch341PtDriver {
  public:
    virtual ~Ch341PtDriver();

    // The device name is unused and may be null. Registering again replaces the routine; a null
    // routine stops the notification; once this returns, no call of the old routine runs any
    // more (unless it is called from within that routine). False when arrivals and removals
    // cannot be followed.
    virtual bool SetDevNotify(const char* deviceName, Ch341NotifyRoutine routine,
                              void* context) = 0;
    // Whether port COM<port> (1..256) belongs to a bridge chip of a supported kind.
    virtual bool NameIsCH341(int port) = 0;
    // The place of bridge port COM<port> while it is present ("serial:1-2.4:1.0"; simulated
    // "serial:COM<port>"); empty when the port is not a present bridge port. Any thread.
    virtual std::string PlaceOf(int port) = 0;
    // The USB devices of bridge chips present with no serial port below them ("1-2.4"): another
    // driver has claimed them (brltty's braille display driver does) or the ch341 driver is
    // missing. The notification routine is called with 0 when one turns up. Any thread.
    virtual std::vector<std::string> BridgesWithoutPort() { return {}; }
};

// Backends. The sysfs root can be moved for tests; udev events only concern the real "/sys",
// so any other root is followed by rescanning it every second.
std::unique_ptr<Ch341PtDriver> MakeSimCh341PtDriver(const QString& simDir);
std::unique_ptr<Ch341PtDriver> MakeSysfsCh341PtDriver(
    const QString& sysRoot = QStringLiteral("/sys"));

// The process-wide driver: the simulator when $MOLVANE_SIM_DIR is set, else sysfs and udev.
// Created on first use.
Ch341PtDriver& Ch341Pt();

// The port number n of a name the program builds as "\\.\COM%d" (plain "COMn" is accepted
// too, as Windows does); 0 for anything else or a number outside 1..256.
inline int Ch341PortOfName(const char* name) {
    if (!name) return 0;
    if (name[0] == '\\' && name[1] == '\\' && name[2] == '.' && name[3] == '\\') name += 4;
    for (const char c : {'C', 'O', 'M'}) {
        if ((*name & ~0x20) != c) return 0;
        ++name;
    }
    if (*name < '1' || *name > '9') return 0;  // no leading zero, no empty number
    int n = 0;
    for (; *name >= '0' && *name <= '9'; ++name) {
        n = n * 10 + (*name - '0');
        if (n > kCh341MaxPorts) return 0;
    }
    return *name == '\0' ? n : 0;
}

// The two calls as the program names them, on the process-wide driver.
inline bool CH341PtSetDevNotify(const char* deviceName, Ch341NotifyRoutine routine, void* context) {
    return Ch341Pt().SetDevNotify(deviceName, routine, context);
}
inline bool CH341PtNameIsCH341(const char* name) {
    const int n = Ch341PortOfName(name);
    return n > 0 && Ch341Pt().NameIsCH341(n);
}
