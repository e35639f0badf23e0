// SPDX-License-Identifier: MIT
#include "tests/hostile/wire.h"

namespace hostile {

// Sums big-endian 16-bit words, padding an odd last byte with a zero low byte, then folds the
// carries and complements. Bytes 45 00 01 give 0x4500 + 0x0100 = 0x4600, so 0xB9FF. To fill in a
// header, its checksum field must still be zero here.
std::uint16_t Checksum(Bytes bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        sum += std::uint32_t{bytes[i]} << 8 | low;
    }
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

void Put16(Packet& packet, std::size_t at, std::uint16_t value) {
    packet.at(at) = static_cast<std::uint8_t>(value >> 8);
    packet.at(at + 1) = static_cast<std::uint8_t>(value);
}

// Unlike Put16, indexing here is unchecked: the caller makes sure at + 1 lies inside the bytes.
std::uint16_t Get16(Bytes bytes, std::size_t at) { return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]); }

void PutAddress(Packet& packet, std::size_t at, std::uint32_t address) {
    for (std::size_t i = 0; i < 4; ++i) packet.at(at + i) = static_cast<std::uint8_t>(address >> (24 - 8 * i));
}

std::uint32_t GetAddress(Bytes bytes, std::size_t at) {
    std::uint32_t address = 0;
    for (std::size_t i = 0; i < 4; ++i) address = address << 8 | bytes[at + i];
    return address;
}

Packet IpPacket(const IpFields& fields, Bytes payload) {
    std::vector<std::uint8_t> options = fields.options;
    while (options.size() % 4 != 0) options.push_back(0);  // end of options
    const std::size_t headerSize = 20 + options.size();
    Packet packet(headerSize + payload.size(), 0);
    // Version 4 and the header length in 4-byte words: 4 option bytes make 24, so 0x46. More than
    // 40 option bytes would spill into the version.
    packet[0] = static_cast<std::uint8_t>(0x40 | headerSize / 4);
    Put16(packet, 2, static_cast<std::uint16_t>(packet.size()));
    Put16(packet, 4, 0x4856);  // identification: any value will do
    packet[8] = fields.ttl;
    packet[9] = fields.protocol;
    PutAddress(packet, 12, fields.source);
    PutAddress(packet, 16, fields.destination);
    std::copy(options.begin(), options.end(), packet.begin() + 20);
    // Comes after the other header fields and the options, while bytes 10 and 11 are still zero;
    // the payload is not covered.
    Put16(packet, 10, Checksum(Bytes(packet.data(), headerSize)));
    std::copy(payload.begin(), payload.end(), packet.begin() + static_cast<std::ptrdiff_t>(headerSize));
    return packet;
}

Packet IcmpMessage(std::uint8_t type, std::uint8_t code, std::uint32_t restOfHeader, Bytes body, bool breakChecksum) {
    Packet message(8 + body.size(), 0);
    message[0] = type;
    message[1] = code;
    Put16(message, 4, static_cast<std::uint16_t>(restOfHeader >> 16));
    Put16(message, 6, static_cast<std::uint16_t>(restOfHeader));
    std::copy(body.begin(), body.end(), message.begin() + 8);
    std::uint16_t checksum = Checksum(message);
    // Flips one bit in both bytes, so the stored value differs from the right one whatever the
    // body holds.
    if (breakChecksum) checksum ^= 0x0101;
    Put16(message, 2, checksum);
    return message;
}

Packet Echo(std::uint8_t type, std::uint16_t identifier, std::uint16_t sequence, Bytes data) {
    // Identifier 0x1234 and sequence 5 pack to 0x12340005, which IcmpMessage splits into bytes 4-5
    // and 6-7.
    return IcmpMessage(type, 0, std::uint32_t{identifier} << 16 | sequence, data);
}

std::optional<EchoRequest> ReadEchoRequest(Bytes packet) {
    if (packet.size() < 20 || (packet[0] >> 4) != 4) return std::nullopt;
    const std::size_t headerSize = std::size_t{packet[0] & 0x0Fu} * 4;
    // The header must fit and leave 8 ICMP bytes before subspan and the reads below; exactly 8
    // gives empty data.
    if (headerSize < 20 || packet.size() < headerSize + 8 || packet[9] != 1) return std::nullopt;
    const Bytes icmp = packet.subspan(headerSize);
    if (icmp[0] != 8 || icmp[1] != 0) return std::nullopt;
    EchoRequest request;
    request.source = GetAddress(packet, 12);
    request.destination = GetAddress(packet, 16);
    request.identifier = Get16(icmp, 4);
    request.sequence = Get16(icmp, 6);
    request.data.assign(icmp.begin() + 8, icmp.end());
    request.wholePacket.assign(packet.begin(), packet.end());
    return request;
}

}  // namespace hostile
