#pragma once

// What decides whether this user may open a logger's USB node: the udev rule grants it to the
// user at an active local seat (uaccess) and to the plugdev group.
struct UsbAccessFacts {
    bool ruleInstalled = false;  // 70-molvane-loggers.rules lies in a folder udev reads
    bool atActiveSeat = false;   // this process belongs to an active session at a seat
    bool inPlugdev = false;      // this user is a member of the plugdev group
};

// Asked of the system now (logind through sd-login, the group database, udev's folders).
UsbAccessFacts UsbAccessFactsNow();
