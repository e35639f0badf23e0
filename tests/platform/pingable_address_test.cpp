// SPDX-License-Identifier: MIT
#include "platform/pingable_address.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using platform::AddressRefusal;

struct AddressRow {
    const char* name;
    std::array<std::uint8_t, 4> octets;  // as on the wire, first octet first
    AddressRefusal expected;
};

void PrintTo(const AddressRow& row, std::ostream* out) { *out << row.name; }

class RefusalOfAnAddress : public ::testing::TestWithParam<AddressRow> {};

TEST_P(RefusalOfAnAddress, FollowsTheFirstOctetAndTheTwoSpecialValues) {
    const AddressRow& row = GetParam();
    std::uint32_t destination = 0;
    std::memcpy(&destination, row.octets.data(), sizeof destination);  // as in in_addr.s_addr
    EXPECT_EQ(platform::RefusalOf(destination), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusalOfAnAddress,
    ::testing::Values(AddressRow{"Unspecified", {0, 0, 0, 0}, AddressRefusal::NotAnAddress},
                      AddressRow{"LimitedBroadcast", {255, 255, 255, 255}, AddressRefusal::NotAnAddress},
                      AddressRow{"Loopback", {127, 0, 0, 1}, AddressRefusal::None},
                      AddressRow{"PrivateLan", {192, 168, 1, 1}, AddressRefusal::None},
                      AddressRow{"ZeroNetworkHost", {0, 0, 0, 1}, AddressRefusal::None},
                      AddressRow{"LastOctetAllOnes", {10, 255, 255, 255}, AddressRefusal::None},
                      AddressRow{"LastUnicastBlock", {223, 255, 255, 255}, AddressRefusal::None},
                      AddressRow{"FirstMulticast", {224, 0, 0, 0}, AddressRefusal::NoSingleHost},
                      AddressRow{"MulticastGroup", {239, 255, 255, 250}, AddressRefusal::NoSingleHost},
                      AddressRow{"ReservedBlock", {240, 0, 0, 1}, AddressRefusal::NoSingleHost},
                      AddressRow{"JustBelowAllOnes", {255, 255, 255, 254}, AddressRefusal::NoSingleHost},
                      AddressRow{"HighLastOctetOnly", {1, 2, 3, 224}, AddressRefusal::None}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
