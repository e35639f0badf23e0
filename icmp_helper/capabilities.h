// SPDX-License-Identifier: MIT
// The helper's one privileged act. The installed helper carries cap_net_raw
// in its permitted set only; it raises the capability into the effective
// set for the socket() call that opens the raw ICMP socket and then clears
// every set, so nothing after that runs with any capability.
#pragma once

#include "platform/linux/descriptor.h"

namespace icmp_helper {

// Keeps only CAP_NET_RAW in the permitted set and nothing in the effective,
// inheritable and ambient sets (a helper started by root holds every
// capability until then). False when the kernel refuses.
bool NarrowToNetRaw();

// Opens a raw ICMP socket with CAP_NET_RAW effective for that call only.
// Gives the socket, or none with errno set. The capability stays in the
// permitted set; DropAllCapabilities ends that.
platform::Descriptor OpenRawSocketWithNetRaw();

// Empties the permitted, effective, inheritable and ambient sets.
bool DropAllCapabilities();

}  // namespace icmp_helper
