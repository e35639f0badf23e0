// SPDX-License-Identifier: MIT
// capget/capset directly: three sets of one capability need no library.
#include "icmp_helper/capabilities.h"

#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace icmp_helper {
namespace {

// Version 3 holds 64 capabilities in two 32-bit words per set.
using CapabilitySets = std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3>;

constexpr std::uint32_t kNetRawBit = 1u << CAP_NET_RAW;  // CAP_NET_RAW < 32: word 0

bool GetSets(CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, sets.data()) == 0;
}

bool SetSets(const CapabilitySets& sets) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, sets.data()) == 0;
}

enum class NetRaw { Held, Effective };

// Permitted: CAP_NET_RAW if held, else nothing; effective only when asked.
bool SetNetRawOnly(NetRaw use) {
    CapabilitySets sets{};
    if (!GetSets(sets)) return false;
    const std::uint32_t held = sets[0].permitted & kNetRawBit;
    CapabilitySets wanted{};
    wanted[0].permitted = held;
    wanted[0].effective = use == NetRaw::Effective ? held : 0;
    return SetSets(wanted);
}

}  // namespace

bool NarrowToNetRaw() {
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return false;
    return SetNetRawOnly(NetRaw::Held);
}

platform::Descriptor OpenRawSocketWithNetRaw() {
    if (!SetNetRawOnly(NetRaw::Effective)) return {};
    platform::Descriptor fd(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    const int error = errno;
    if (!SetNetRawOnly(NetRaw::Held)) {
        // The capability would stay effective: do not go on with it.
        fd.reset();
        errno = EPERM;
        return {};
    }
    errno = error;
    return fd;
}

bool DropAllCapabilities() {
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return false;
    return SetSets(CapabilitySets{});
}

}  // namespace icmp_helper
