// SPDX-License-Identifier: MIT
// Packet crafting for the hostile responder and the seed recorder: IPv4
// headers (with options when asked), ICMP messages with correct or broken
// checksums, and reading back an echo request. Written apart from the
// platform layer on purpose, so a mistake there is not repeated here and
// hidden by agreement.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hostile {

using Bytes = std::span<const std::uint8_t>;
using Packet = std::vector<std::uint8_t>;

// Addresses are numbers with the first octet highest (a.b.c.d is
// a << 24 | ...), whatever this machine's byte order; they go on the wire,
// and into in_addr.s_addr through htonl, first octet first.
constexpr std::uint32_t Address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | std::uint32_t{d};
}

// RFC 1071 checksum of the bytes, as stored in a header.
std::uint16_t Checksum(Bytes bytes);

void Put16(Packet& packet, std::size_t at, std::uint16_t value);
std::uint16_t Get16(Bytes bytes, std::size_t at);
void PutAddress(Packet& packet, std::size_t at, std::uint32_t address);
std::uint32_t GetAddress(Bytes bytes, std::size_t at);

struct IpFields {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint8_t ttl = 64;
    std::uint8_t protocol = 1;
    std::vector<std::uint8_t> options;  // padded with end-of-options to 4-byte words
};

// A whole IPv4 packet around the payload, header checksum filled in.
Packet IpPacket(const IpFields& fields, Bytes payload);

// An ICMP message: type, code, the 4 header bytes after the checksum, and
// the body. The checksum is correct unless breakChecksum is set.
Packet IcmpMessage(std::uint8_t type, std::uint8_t code, std::uint32_t restOfHeader, Bytes body,
                   bool breakChecksum = false);

Packet Echo(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence, Bytes data);

// An echo request read from a raw socket, with the bytes an ICMP error
// quotes: the IP header as received and the whole ICMP message.
struct EchoRequest {
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    Packet data;
    Packet wholePacket;
};

std::optional<EchoRequest> ReadEchoRequest(Bytes packet);

}  // namespace hostile
