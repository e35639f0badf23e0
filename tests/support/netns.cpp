// SPDX-License-Identifier: MIT
#include "tests/support/netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace test_support {

// Gives tests run as root a network namespace of their own and adjusts its sysctls. Entering must
// come before any sysctl write, since /proc/sys/net shows the namespace of the process and an
// earlier write would change the host's settings.
std::string WhyNoNamespaces() {
    if (geteuid() != 0) return "needs root to make a private network namespace (runs in CI)";
    return {};
}

std::string EnterPrivateNetworkNamespace() {
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string why;
    if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        why = std::string("SIOCGIFFLAGS lo: ") + std::strerror(errno);
    } else {
        // A new namespace starts with loopback down. The flags were read first so that setting
        // this one keeps the others.
        request.ifr_flags |= IFF_UP;
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) why = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
    }
    close(fd);
    return why;
}

bool WriteNetSysctl(const std::string& name, const std::string& value) {
    std::ofstream file("/proc/sys/net/" + name);
    file << value;
    // The kernel accepts or refuses the value only when the buffer is written out, so the flush
    // must precede the result.
    file.flush();
    return static_cast<bool>(file);
}

bool RunsInCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

// In "1 0" the lower bound exceeds the upper, an empty range that no group falls in.
bool AllowDatagramIcmp(bool allow) { return WriteNetSysctl("ipv4/ping_group_range", allow ? "0 2147483647" : "1 0"); }

}  // namespace test_support
