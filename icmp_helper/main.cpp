// SPDX-License-Identifier: MIT
// quorvale-icmp-helper: does the echo probes of a Quorvale window whose
// user may not open datagram ICMP sockets. It carries cap_net_raw=p, opens
// one raw ICMP socket with it, gives up every capability, locks itself into
// a seccomp allow-list and then serves requests on descriptor 3, a
// SOCK_SEQPACKET connection from the window (see helper_protocol.h). The
// raw socket never leaves this process. Any user can start it, so it
// trusts nothing it reads.
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "icmp_helper/capabilities.h"
#include "icmp_helper/helper_service.h"
#include "icmp_helper/seccomp_rules.h"
#include "platform/linux/echo_engine.h"
#include "platform/linux/helper/helper_protocol.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kSetupError = 1;

bool IsSeqpacketConnection(int fd) {
    int type = 0;
    int domain = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return false;
    length = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) return false;
    return type == SOCK_SEQPACKET && domain == AF_UNIX;
}

void Complain(const char* what) { std::fprintf(stderr, "quorvale-icmp-helper: %s: %s\n", what, std::strerror(errno)); }

// Setup in the order that leaves the least privilege at each step. Gives
// no socket when a step that guards the helper failed.
platform::Descriptor OpenLockedRawSocket() {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        Complain("no_new_privs");
        return {};
    }
    if (!icmp_helper::NarrowToNetRaw()) {
        Complain("narrowing capabilities");
        return {};
    }
    platform::Descriptor raw = icmp_helper::OpenRawSocketWithNetRaw();
    if (raw.get() < 0) Complain("raw ICMP socket");
    if (!icmp_helper::DropAllCapabilities()) {
        Complain("dropping capabilities");
        return {};
    }
    // The type filter only spares wake-ups (the parser rejects every
    // foreign packet), so a socket without it still serves.
    if (raw.get() >= 0 && !platform::engine::FilterRawSocket(raw.get())) Complain("ICMP type filter");
    if (!icmp_helper::InstallProbeFilter()) {
        Complain("seccomp filter");
        return {};
    }
    return raw;
}

}  // namespace

int main() {
    // Only the connection and the standard streams stay open: the window
    // ran this program through a descriptor of its file (descriptor 4,
    // /proc/self/fd/4), which goes here too. Nothing reads argv[0] or the
    // program's own path.
    syscall(SYS_close_range, platform::helper_protocol::kConnectionFd + 1, ~0U, 0);
    if (!IsSeqpacketConnection(platform::helper_protocol::kConnectionFd)) {
        std::fputs(
            "quorvale-icmp-helper: started by the Quorvale window only; it expects its connection on descriptor 3\n",
            stderr);
        return kUsageError;
    }
    platform::engine::EchoSocket raw{OpenLockedRawSocket(), platform::SocketKind::Raw};
    const bool open = raw.fd.get() >= 0;
    if (!icmp_helper::SendHello(platform::helper_protocol::kConnectionFd, open) || !open) return kSetupError;
    icmp_helper::ServeRequests(platform::helper_protocol::kConnectionFd, raw);
    return 0;
}
