// SPDX-License-Identifier: MIT
// The ICMP echo routines: open a handle, send one echo request and wait for
// how it ends, close the handle. The reply record they write is laid out
// and decoded in platform/reply_record.h, and, for what follows its fixed
// fields, in each system's own layer (platform/linux/reply_details.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/reply_record.h"

namespace platform {

struct IcmpEndpoint;
using IcmpHandle = IcmpEndpoint*;  // nullptr: no handle could be opened

// Per-request IP options; the probe passes none.
struct IpOptionInformation {
    std::uint8_t Ttl = 64;
    std::uint8_t Tos = 0;
};

IcmpHandle IcmpCreateFile();

// Sends one echo request carrying requestData to destination (network byte
// order) and waits at most timeoutMs for its answer. Writes the reply
// record into replyBuffer, never past replySize, and sets its Status in
// every outcome that leaves room for it. Gives the number of replies, 0 or 1.
std::uint32_t IcmpSendEcho(IcmpHandle handle, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs);

bool IcmpCloseHandle(IcmpHandle handle);

}  // namespace platform
