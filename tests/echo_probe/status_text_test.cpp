// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "echo_probe/module1.h"

namespace {

// Holds StatusText to exact words, so that one changed letter, space or capital fails a test. A
// single parameterised suite is instantiated twice, once with codes that have words of their own
// and once with codes that must fall back to "Unknown Response". A separate loop then covers the
// unlisted codes between 11018 and 11050.
struct Case {
    std::int32_t status;
    std::u16string text;
};

class StatusTextTable : public ::testing::TestWithParam<Case> {};

TEST_P(StatusTextTable, GivesExactlyTheListedWords) {
    const Case& c = GetParam();
    EXPECT_EQ(Module1::StatusText(c.status), c.text);
}

// There is no name generator, so cases are numbered by position and inserting one renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(
    ListedCodes, StatusTextTable,
    ::testing::Values(Case{0, u"Success!"}, Case{11001, u"Buffer Too Small"},
                      Case{11002, u"Destination Net Unreachable"}, Case{11003, u"Destination Host Unreachable"},
                      Case{11004, u"Destination Protocol Unreachable"}, Case{11005, u"Destination Port Unreachable"},
                      Case{11006, u"No Resources"}, Case{11007, u"Bad Option"}, Case{11008, u"Hardware Error"},
                      Case{11009, u"Packet Too Big"}, Case{11010, u"Request Timed Out"}, Case{11011, u"Bad Request"},
                      Case{11012, u"Bad Route"}, Case{11013, u"TimeToLive Expired Transit"},
                      Case{11014, u"TimeToLive Expired Reassembly"}, Case{11015, u"Parameter Problem"},
                      Case{11016, u"Source Quench"}, Case{11017, u"Option Too Big"}, Case{11018, u"Bad Destination"},
                      Case{11032, u"Negotiating IPSEC"}, Case{11050, u"General Failure"}));

// These values sit next to the listed ones, at -1 and 1 around 0 and at 11000 and 11051 just
// outside the block, with the two ends of the integer range added.
INSTANTIATE_TEST_SUITE_P(Unlisted, StatusTextTable,
                         ::testing::Values(Case{-1, u"Unknown Response"}, Case{1, u"Unknown Response"},
                                           Case{11000, u"Unknown Response"}, Case{11051, u"Unknown Response"},
                                           Case{std::numeric_limits<std::int32_t>::min(), u"Unknown Response"},
                                           Case{std::numeric_limits<std::int32_t>::max(), u"Unknown Response"}));

// Codes between listed ones have no words of their own: no ranges.
TEST(StatusText, EveryGapCodeIsUnknownResponse) {
    // Runs from 11019 to 11049 and skips the listed 11032, which leaves 30 codes.
    for (std::int32_t code = 11019; code < 11050; ++code) {
        if (code == 11032) continue;
        EXPECT_EQ(Module1::StatusText(code), u"Unknown Response") << code;
    }
}

// The texts a window must make room for: every one StatusText gives, each
// once, and no other.
TEST(StatusText, EveryStatusTextListsEachTextOnce) {
    const std::vector<std::u16string> expected{u"Success!",
                                               u"Buffer Too Small",
                                               u"Destination Net Unreachable",
                                               u"Destination Host Unreachable",
                                               u"Destination Protocol Unreachable",
                                               u"Destination Port Unreachable",
                                               u"No Resources",
                                               u"Bad Option",
                                               u"Hardware Error",
                                               u"Packet Too Big",
                                               u"Request Timed Out",
                                               u"Bad Request",
                                               u"Bad Route",
                                               u"TimeToLive Expired Transit",
                                               u"TimeToLive Expired Reassembly",
                                               u"Parameter Problem",
                                               u"Source Quench",
                                               u"Option Too Big",
                                               u"Bad Destination",
                                               u"Negotiating IPSEC",
                                               u"General Failure",
                                               u"Unknown Response"};
    EXPECT_EQ(Module1::EveryStatusText(), expected);
}

}  // namespace
