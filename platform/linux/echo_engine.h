// SPDX-License-Identifier: MIT
// One ICMP echo probe on an open ICMP socket: send the request, wait for its
// answer until a CLOCK_MONOTONIC deadline, recognise it among foreign
// packets, and write the reply record. The window's process runs it on a
// datagram socket; the privileged helper runs it on its raw socket. Nothing
// here starts processes or decides which socket kind to use.
#pragma once

#include <cstdint>

#include "platform/icmp_api.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/reply_details.h"

namespace platform::engine {

struct EchoSocket {
    Descriptor fd;
    SocketKind kind = SocketKind::None;
};

// What trying the datagram kind came to: a usable socket, a reason to
// have a raw socket do the probe instead, or neither (no handle at all).
struct DatagramAttempt {
    Descriptor fd;
    bool tryRaw = false;
};

// A datagram ICMP socket with IP_RECVERR, without which it is unusable.
DatagramAttempt OpenDatagramSocket();

// A raw ICMP socket that lets in only the types that can answer an echo
// request, or none with errno set (EPERM without CAP_NET_RAW).
Descriptor OpenRawSocket();

// Sets the ICMP type filter OpenRawSocket sets, for a raw socket opened
// elsewhere (the helper opens its own around a raised capability).
bool FilterRawSocket(int fd);

// IcmpSendEcho's work on an open socket; same arguments and result.
std::uint32_t EchoOnSocket(const EchoSocket& socket, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs);

// Writes a reply record that holds only a status (no answer came), never
// past replySize. False when the area cannot hold the status.
bool WriteStatusOnly(void* replyBuffer, std::uint32_t replySize, std::int32_t status, SocketKind kind);

}  // namespace platform::engine
