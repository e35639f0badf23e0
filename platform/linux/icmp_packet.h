// SPDX-License-Identifier: MIT
// ICMP echo packets as pure functions: building a request, and deciding
// what a received datagram, raw IP packet or error-queue message means for
// the request we sent. Nothing here touches a socket, so every path can be
// driven from crafted bytes. All multi-byte fields are read and written byte
// by byte in network order; every length is checked before a field is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::icmp {

inline constexpr std::uint8_t kEchoReply = 0;
inline constexpr std::uint8_t kDestUnreachable = 3;
inline constexpr std::uint8_t kSourceQuench = 4;
inline constexpr std::uint8_t kRedirect = 5;
inline constexpr std::uint8_t kEchoRequest = 8;
inline constexpr std::uint8_t kTimeExceeded = 11;
inline constexpr std::uint8_t kParameterProblem = 12;

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMinIpHeaderSize = 20;
inline constexpr std::uint8_t kProtocolIcmp = 1;

using Bytes = std::span<const std::uint8_t>;

// RFC 1071 one's-complement sum of 16-bit words, as stored in the header.
std::uint16_t InternetChecksum(Bytes data);

// Type 8 code 0 with the checksum filled in, followed by payload.
std::vector<std::uint8_t> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence, Bytes payload);

// What we sent, for recognising what answers it. Addresses are in network
// byte order as stored in in_addr.s_addr.
struct SentEcho {
    std::uint32_t destination = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    Bytes payload;
};

enum class Verdict {
    Ignore,  // not about our request: keep waiting
    Reply,   // our echo reply
    Error,   // an ICMP error quoting our request, or a local error
};

struct Outcome {
    Verdict verdict = Verdict::Ignore;
    std::int32_t status = 0;  // an ip_status code when not Ignore
    std::uint32_t from = 0;   // who answered (network order)
    Bytes data;               // echoed data of a reply (a view into the input)
};

// The status code for an ICMP error of this type and code; 0 for types that
// are not errors about a request (such as redirects).
std::int32_t StatusForIcmpError(std::uint8_t type, std::uint8_t code);

// The status code for an errno from sending the request.
std::int32_t StatusForSendErrno(int error);

// A read from a datagram ICMP socket: ICMP header and data, no IP header.
// The kernel has already matched the identifier, so it is sent.identifier
// as the kernel assigned it.
Outcome ParseDatagramRead(Bytes icmp, std::uint32_t source, const SentEcho& sent);

// A read from a raw ICMP socket: the whole IPv4 packet.
Outcome ParseRawRead(Bytes packet, const SentEcho& sent);

// One message from a datagram socket's error queue (IP_RECVERR): its
// control data as recvmsg returned it, the data (the quoted echo header and
// payload) and the destination from msg_name.
Outcome ParseErrorQueue(Bytes control, Bytes data, std::uint32_t destination, const SentEcho& sent);

}  // namespace platform::icmp
