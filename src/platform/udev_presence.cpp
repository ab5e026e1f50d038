/*
 * Only tests whether the control socket exists, or whether UMOCKDEV_DIR is set and not empty.
 */
#include "platform/udev_presence.h"

#include <unistd.h>

#include <cstdlib>

bool UdevAnnouncesDevices() {
    const char* testbed = std::getenv("UMOCKDEV_DIR");
    return access("/run/udev/control", F_OK) == 0 || (testbed && *testbed);
}
