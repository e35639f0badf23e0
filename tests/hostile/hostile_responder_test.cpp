// SPDX-License-Identifier: MIT
// The probe against the hostile responder, on both socket kinds: forged and
// malformed answers are ignored and the probe times out at its deadline,
// ICMP errors quoting our request end it with their status at once, and no
// probe ends later than the time-out plus a few milliseconds.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "echo_probe/module1.h"
#include "platform/ip_status.h"
#include "tests/hostile/behaviours.h"
#include "tests/hostile/probe_harness.h"
#include "tests/hostile/responder_process.h"
#include "tests/support/netns.h"

namespace hostile {
namespace {

namespace ip_status = platform::ip_status;
using Millis = std::chrono::duration<double, std::milli>;

// The deadline is the probe's time-out after the send; a probe may end a
// little later (opening, sending, closing), never before it when nothing
// valid came.
constexpr double kTimeoutMs = Module1::kTimeoutMs;
constexpr double kLatestEndMs = kTimeoutMs + 30;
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
    {"CorrectReplyIsSuccess", Behaviour::CorrectReply, ip_status::kSuccess, kPromptly},
    {"QuietHostTimesOut", Behaviour::Quiet, ip_status::kRequestTimedOut, kAtDeadline},
    {"ForgedSourceIsIgnored", Behaviour::ForgedSource, ip_status::kRequestTimedOut, kAtDeadline},
    {"WrongIdentifierIsIgnored", Behaviour::WrongIdentifier, ip_status::kRequestTimedOut, kAtDeadline},
    {"WrongSequenceIsIgnored", Behaviour::WrongSequence, ip_status::kRequestTimedOut, kAtDeadline},
    {"WrongDataIsIgnored", Behaviour::WrongData, ip_status::kRequestTimedOut, kAtDeadline},
    {"BadChecksumIsIgnored", Behaviour::BadChecksum, ip_status::kRequestTimedOut, kAtDeadline},
    {"TwoCopiesAreOneSuccess", Behaviour::TwoCopies, ip_status::kSuccess, kPromptly},
    {"IpOptionsReplyIsSuccess", Behaviour::IpOptions, ip_status::kSuccess, kPromptly},
    {"ReplyAt900MsIsSuccess", Behaviour::ReplyAt900Ms, ip_status::kSuccess, kAround900Ms},
    {"ReplyAt1500MsTimesOut", Behaviour::ReplyAt1500Ms, ip_status::kRequestTimedOut, kAtDeadline},
    {"FloodOfForeignIcmpTimesOut", Behaviour::Flood, ip_status::kRequestTimedOut, kAtDeadline},
    {"FragmentationNeededIsPacketTooBig", Behaviour::FragmentationNeeded, ip_status::kPacketTooBig, kPromptly},
    {"ParameterProblem", Behaviour::ParameterProblem, ip_status::kParameterProblem, kPromptly},
    {"SourceQuench", Behaviour::SourceQuench, ip_status::kSourceQuench, kPromptly},
    {"ProtocolUnreachable", Behaviour::ProtocolUnreachable, ip_status::kDestProtocolUnreachable, kPromptly},
    {"PortUnreachable", Behaviour::PortUnreachable, ip_status::kDestPortUnreachable, kPromptly},
    {"HostUnreachable", Behaviour::HostUnreachable, ip_status::kDestHostUnreachable, kPromptly},
    {"TtlExceededInTransit", Behaviour::TtlExceeded, ip_status::kTtlExpiredTransit, kPromptly},
    {"ErrorQuotingAnotherSequenceIsIgnored", Behaviour::ErrorOtherSequence, ip_status::kRequestTimedOut, kAtDeadline},
    {"ErrorQuotingAnotherDestinationIsIgnored", Behaviour::ErrorOtherDestination, ip_status::kRequestTimedOut,
     kAtDeadline},
    {"RedirectIsIgnored", Behaviour::Redirect, ip_status::kRequestTimedOut, kAtDeadline},
    {"LongerDataIsIgnored", Behaviour::LongerData, ip_status::kRequestTimedOut, kAtDeadline},
    {"ShorterDataIsIgnored", Behaviour::ShorterData, ip_status::kRequestTimedOut, kAtDeadline},
    {"HugeReplyIsIgnored", Behaviour::HugeReply, ip_status::kRequestTimedOut, kAtDeadline},
    {"ErrorQuotingOnlyEightBytesCounts", Behaviour::MinimalQuote, ip_status::kDestHostUnreachable, kPromptly},
    {"ReplyAfterFloodIsSuccess", Behaviour::FloodThenReply, ip_status::kSuccess, kAfterFlood},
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
