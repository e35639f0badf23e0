// SPDX-License-Identifier: MIT
#include "tests/support/netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "test_network_table.h"

namespace test_support {

namespace {

// The rest of each row of the test network's table whose first word is KIND.
std::vector<std::string> TableRows(const std::string& kind) {
    std::vector<std::string> rows;
    std::istringstream table(kTestNetworkTable);
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string first;
        std::string rest;
        if (!(words >> first) || first != kind) continue;
        std::getline(words >> std::ws, rest);
        rows.push_back(rest);
    }
    return rows;
}

// "net.ipv4.conf.all.accept_redirects=0" as the name under /proc/sys/net/
// and its value; false when the row has another form.
bool SplitSysctl(const std::string& setting, std::string& name, std::string& value) {
    const std::string prefix = "net.";
    const auto equals = setting.find('=');
    if (setting.rfind(prefix, 0) != 0 || equals == std::string::npos) return false;
    name = setting.substr(prefix.size(), equals - prefix.size());
    for (char& c : name) {
        if (c == '.') c = '/';
    }
    value = setting.substr(equals + 1);
    return true;
}

// The sysctls every test namespace gets; empty on success, else why not.
std::string ApplyEverySysctl() {
    for (const std::string& setting : TableRows("every")) {
        std::string name;
        std::string value;
        if (!SplitSysctl(setting, name, value)) return "a bad row in the test network's table: every " + setting;
        if (!WriteNetSysctl(name, value)) return "cannot set " + setting;
    }
    return {};
}

}  // namespace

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
        request.ifr_flags |= IFF_UP;
        if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) why = std::string("SIOCSIFFLAGS lo: ") + std::strerror(errno);
    }
    close(fd);
    if (!why.empty()) return why;
    return ApplyEverySysctl();
}

bool WriteNetSysctl(const std::string& name, const std::string& value) {
    std::ofstream file("/proc/sys/net/" + name);
    file << value;
    // The kernel accepts or refuses the value only when the buffer is written out, so the flush
    // must precede the result.
    file.flush();
    return static_cast<bool>(file);
}

std::string PingGroups(const std::string& who) {
    for (const std::string& row : TableRows("groups")) {
        std::istringstream words(row);
        std::string name;
        std::string range;
        words >> name >> std::ws;
        std::getline(words, range);
        if (name == who) return range;
    }
    return {};
}

bool AllowDatagramIcmp(bool allow) {
    const std::string range = PingGroups(allow ? "everyone" : "nobody");
    return !range.empty() && WriteNetSysctl("ipv4/ping_group_range", range);
}

}  // namespace test_support
