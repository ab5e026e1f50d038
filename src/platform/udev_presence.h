#pragma once

// Whether device arrivals and removals will be announced as udev events. Containers and chroots
// often have no udev daemon: a monitor can be opened there but never hears anything, so the
// daemon's control socket is the sign that events will come. An emulated kernel (a umockdev
// testbed, named by $UMOCKDEV_DIR) sends its events itself.
bool UdevAnnouncesDevices();
