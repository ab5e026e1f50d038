/*
 * Gathers the three facts UsbAccessFactsNow reports, each asked of the system afresh on every
 * call: whether the rule file is readable in any of udev's rule folders, whether the calling
 * process's session sits at a seat and is active, and whether the plugdev group is the process's
 * effective group or one of its supplementary groups. The helpers share no state, and each reports
 * false when its system query fails.
 */
#include "platform/seat_access.h"

#include <grp.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                        "/usr/lib/udev/rules.d", "/lib/udev/rules.d",
                                        "/usr/local/lib/udev/rules.d"};
constexpr const char* kRuleName = "/70-molvane-loggers.rules";

// Looks in the folders in order and stops at the first readable copy; a file that is present but
// unreadable to this user counts as absent.
bool RuleInstalled() {
    for (const char* folder : kRuleFolders) {
        const std::string path = std::string(folder) + kRuleName;
        if (::access(path.c_str(), R_OK) == 0) return true;
    }
    return false;
}

bool AtActiveSeat() {
    char* session = nullptr;
    // Pid 0 means the calling process, so a process outside any logind session gets false here.
    if (sd_pid_get_session(0, &session) < 0 || !session) return false;
    char* seat = nullptr;
    const bool atSeat = sd_session_get_seat(session, &seat) >= 0 && seat;
    const bool active = atSeat && sd_session_is_active(session) > 0;
    // Both strings are allocated by sd-login and freed here; freeing a null seat does nothing.
    std::free(seat);
    std::free(session);
    return active;
}

bool InGroup(const char* name) {
    const group* g = ::getgrnam(name);
    if (!g) return false;
    // The effective group is checked on its own because getgroups need not list it.
    if (::getegid() == g->gr_gid) return true;
    // A first call with size 0 returns the number of supplementary groups; the second call fills
    // the vector, and only the entries it reports are compared.
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[std::size_t(i)] == g->gr_gid) return true;
    return false;
}

}  // namespace

UsbAccessFacts UsbAccessFactsNow() {
    return {RuleInstalled(), AtActiveSeat(), InGroup("plugdev")};
}
