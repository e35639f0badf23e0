// SPDX-License-Identifier: MIT
// The reference the probe is measured against: one ICMP echo written with
// nothing but system calls (socket, sendto, poll, recvfrom, close), so the
// gap between it and PingAddress is what the product's layers add.
#pragma once

#include <cstdint>

#include "platform/linux/reply_details.h"

namespace bench {

using platform::SocketKind;

struct BareOutcome {
    bool answered = false;  // a matching echo reply arrived in time
    int error = 0;          // errno of the call that failed, 0 if none did
};

// Sends one echo request carrying "hello" to destination (network byte
// order) and waits at most timeoutMs for the matching reply.
BareOutcome BareProbe(SocketKind kind, std::uint32_t destination, std::uint16_t sequence, int timeoutMs);

}  // namespace bench
