// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "platform/winsock.h"

namespace {

TEST(WSAStartup, GrantsVersion11AndLater) {
    for (const std::uint16_t version : {std::uint16_t{0x0101}, std::uint16_t{0x0202}, std::uint16_t{0x0002}}) {
        platform::WSAData data{};
        EXPECT_EQ(platform::WSAStartup(version, data), 0) << std::hex << version;
        EXPECT_EQ(platform::WSACleanup(), 0);
    }
}

TEST(WSAStartup, RefusesVersionsBefore11) {
    for (const std::uint16_t version : {std::uint16_t{0x0001}, std::uint16_t{0x0000}, std::uint16_t{0x0100}}) {
        platform::WSAData data{};
        EXPECT_EQ(platform::WSAStartup(version, data), platform::kWsaVersionNotSupported) << std::hex << version;
    }
}

struct AddressCase {
    const char* text;
    std::uint32_t expected;  // network byte order
};

class InetAddr : public ::testing::TestWithParam<AddressCase> {};

TEST_P(InetAddr, ParsesAsTheCLibraryDoes) {
    EXPECT_EQ(platform::inet_addr(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, InetAddr,
    ::testing::Values(AddressCase{"192.168.1.1", htonl(0xC0A80101)}, AddressCase{"127.0.0.1", htonl(0x7F000001)},
                      AddressCase{"0.0.0.0", 0}, AddressCase{"255.255.255.255", platform::kInaddrNone},
                      AddressCase{"...", platform::kInaddrNone}, AddressCase{"", platform::kInaddrNone},
                      AddressCase{"a.b.c.d", platform::kInaddrNone}, AddressCase{"256.1.1.1", platform::kInaddrNone},
                      AddressCase{"1.2.3.4.5", platform::kInaddrNone}, AddressCase{"1.2.3.1234", platform::kInaddrNone},
                      AddressCase{"127.1", htonl(0x7F000001)}, AddressCase{"0x7f.0.0.1", htonl(0x7F000001)}));

TEST(InetAddr, NullTextIsNotAnAddress) { EXPECT_EQ(platform::inet_addr(nullptr), platform::kInaddrNone); }

}  // namespace
