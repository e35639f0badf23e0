// SPDX-License-Identifier: MIT
// The probe against the hostile responder, on both socket kinds: forged and
// malformed answers are ignored and the probe times out at its deadline,
// ICMP errors quoting our request end it with their status at once, and no
// probe ends later than the time-out plus a few milliseconds.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/hostile/behaviours.h"
#include "tests/hostile/probe_harness.h"
#include "tests/hostile/responder_process.h"
#include "tests/support/netns.h"

namespace hostile {
namespace {

using Millis = std::chrono::duration<double, std::milli>;

// The deadline is 1000 ms after the send; a probe may end a little later
// (opening, sending, closing), never before it when nothing valid came.
constexpr double kTimeoutMs = 1000;
constexpr double kLatestEndMs = 1030;
constexpr double kPromptMs = 200;

// When the probe must end, in milliseconds after it started.
struct Window {
    double earliest;
    double latest;
};
constexpr Window kPromptly{0, kPromptMs};
constexpr Window kAtDeadline{kTimeoutMs, kLatestEndMs};
constexpr Window kAround900Ms{900, kLatestEndMs};
constexpr Window kAfterFlood{300, 300 + kPromptMs};

struct Case {
    const char* name;
    Behaviour behaviour;
    std::int32_t status;
    Window ends;
};

constexpr Case kCases[] = {
    {"CorrectReplyIsSuccess", Behaviour::CorrectReply, 0, kPromptly},
    {"QuietHostTimesOut", Behaviour::Quiet, 11010, kAtDeadline},
    {"ForgedSourceIsIgnored", Behaviour::ForgedSource, 11010, kAtDeadline},
    {"WrongIdentifierIsIgnored", Behaviour::WrongIdentifier, 11010, kAtDeadline},
    {"WrongSequenceIsIgnored", Behaviour::WrongSequence, 11010, kAtDeadline},
    {"WrongDataIsIgnored", Behaviour::WrongData, 11010, kAtDeadline},
    {"BadChecksumIsIgnored", Behaviour::BadChecksum, 11010, kAtDeadline},
    {"TwoCopiesAreOneSuccess", Behaviour::TwoCopies, 0, kPromptly},
    {"IpOptionsReplyIsSuccess", Behaviour::IpOptions, 0, kPromptly},
    {"ReplyAt900MsIsSuccess", Behaviour::ReplyAt900Ms, 0, kAround900Ms},
    {"ReplyAt1500MsTimesOut", Behaviour::ReplyAt1500Ms, 11010, kAtDeadline},
    {"FloodOfForeignIcmpTimesOut", Behaviour::Flood, 11010, kAtDeadline},
    {"FragmentationNeededIsPacketTooBig", Behaviour::FragmentationNeeded, 11009, kPromptly},
    {"ParameterProblem", Behaviour::ParameterProblem, 11015, kPromptly},
    {"SourceQuench", Behaviour::SourceQuench, 11016, kPromptly},
    {"ProtocolUnreachable", Behaviour::ProtocolUnreachable, 11004, kPromptly},
    {"PortUnreachable", Behaviour::PortUnreachable, 11005, kPromptly},
    {"HostUnreachable", Behaviour::HostUnreachable, 11003, kPromptly},
    {"TtlExceededInTransit", Behaviour::TtlExceeded, 11013, kPromptly},
    {"ErrorQuotingAnotherSequenceIsIgnored", Behaviour::ErrorOtherSequence, 11010, kAtDeadline},
    {"ErrorQuotingAnotherDestinationIsIgnored", Behaviour::ErrorOtherDestination, 11010, kAtDeadline},
    {"RedirectIsIgnored", Behaviour::Redirect, 11010, kAtDeadline},
    {"LongerDataIsIgnored", Behaviour::LongerData, 11010, kAtDeadline},
    {"ShorterDataIsIgnored", Behaviour::ShorterData, 11010, kAtDeadline},
    {"HugeReplyIsIgnored", Behaviour::HugeReply, 11010, kAtDeadline},
    {"ErrorQuotingOnlyEightBytesCounts", Behaviour::MinimalQuote, 11003, kPromptly},
    {"ReplyAfterFloodIsSuccess", Behaviour::FloodThenReply, 0, kAfterFlood},
};

class HostileResponderTest : public ::testing::TestWithParam<std::tuple<Case, SocketKind>> {
protected:
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        const std::string why = EnterTestNamespace(std::get<1>(GetParam()), /*kernelAnswersEcho=*/false);
        ASSERT_EQ(why, "");
        ASSERT_EQ(responder_.Start(QUORVALE_HOSTILE_RESPONDER), "");
    }

    ResponderProcess responder_;
};

TEST_P(HostileResponderTest, EndsWithTheRightStatusInTime) {
    const auto& [testCase, kind] = GetParam();
    const TimedProbe probe = Probe(HostileAddressText(static_cast<std::uint8_t>(testCase.behaviour)));

    EXPECT_EQ(probe.status, testCase.status);
    EXPECT_EQ(probe.reply.Status, testCase.status);
    EXPECT_EQ(SocketKindUsed(probe.reply), kind) << "the probe used the other socket kind";
    EXPECT_LE(probe.elapsed.count(), kLatestEndMs) << "ran past its deadline";
    EXPECT_GE(probe.elapsed.count(), testCase.ends.earliest) << "ended too early";
    EXPECT_LE(probe.elapsed.count(), testCase.ends.latest) << "ended too late";
    if (testCase.behaviour == Behaviour::ReplyAt900Ms) {
        EXPECT_GE(probe.reply.RoundTripTime, 900);
        EXPECT_LT(probe.reply.RoundTripTime, kTimeoutMs);
    }
    if (testCase.status == 0) {
        // The reply area holds the echoed data: our payload, nothing else.
        const std::u16string echoed(probe.reply.ReplyText.data(), 5);
        EXPECT_EQ(echoed, u"hello");
        EXPECT_EQ(probe.reply.ReplyText[5], u'\0');
    }
}

INSTANTIATE_TEST_SUITE_P(Behaviours, HostileResponderTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(SocketKind::Datagram, SocketKind::Raw)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace hostile
