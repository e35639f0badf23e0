// SPDX-License-Identifier: MIT
// The test responder's packet crafting puts addresses on the wire first
// octet first on any machine, big-endian ones included: the bytes of an IP
// header, an ICMP redirect's gateway, and what reads them back.
#include "tests/hostile/wire.h"

#include <gtest/gtest.h>

#include <vector>

namespace hostile {
namespace {

using Octets = std::vector<std::uint8_t>;

Octets At(const Packet& packet, std::size_t at, std::size_t count) {
    return Octets(packet.begin() + static_cast<std::ptrdiff_t>(at),
                  packet.begin() + static_cast<std::ptrdiff_t>(at + count));
}

TEST(HostileWire, IpHeaderCarriesAddressesFirstOctetFirst) {
    IpFields fields;
    fields.source = Address(127, 0, 1, 253);
    fields.destination = Address(127, 0, 0, 1);
    const Packet packet = IpPacket(fields, {});
    EXPECT_EQ(At(packet, 12, 4), (Octets{127, 0, 1, 253}));
    EXPECT_EQ(At(packet, 16, 4), (Octets{127, 0, 0, 1}));
    EXPECT_EQ(GetAddress(packet, 12), Address(127, 0, 1, 253));
}

TEST(HostileWire, RedirectCarriesItsGatewayFirstOctetFirst) {
    const Packet redirect = IcmpMessage(5, 1, Address(127, 0, 1, 254), {});
    EXPECT_EQ(At(redirect, 4, 4), (Octets{127, 0, 1, 254}));
}

TEST(HostileWire, ReadsAnEchoRequestsAddresses) {
    IpFields fields;
    fields.source = Address(10, 20, 30, 40);
    fields.destination = Address(127, 0, 1, 7);
    const Packet echo = Echo(8, 0x1234, 0x0001, Octets{'h', 'i'});
    const auto request = ReadEchoRequest(IpPacket(fields, echo));
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->source, 0x0A141E28u);
    EXPECT_EQ(request->destination, 0x7F000107u);
    EXPECT_EQ(request->identifier, 0x1234);
}

}  // namespace
}  // namespace hostile
