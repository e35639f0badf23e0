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

enum class Ends { Promptly, AtDeadline, Around900Ms };

struct Case {
    const char* name;
    Behaviour behaviour;
    std::int32_t status;
    Ends ends;
};

constexpr Case kCases[] = {
    {"CorrectReplyIsSuccess", Behaviour::CorrectReply, 0, Ends::Promptly},
    {"QuietHostTimesOut", Behaviour::Quiet, 11010, Ends::AtDeadline},
    {"ForgedSourceIsIgnored", Behaviour::ForgedSource, 11010, Ends::AtDeadline},
    {"WrongIdentifierIsIgnored", Behaviour::WrongIdentifier, 11010, Ends::AtDeadline},
    {"WrongSequenceIsIgnored", Behaviour::WrongSequence, 11010, Ends::AtDeadline},
    {"WrongDataIsIgnored", Behaviour::WrongData, 11010, Ends::AtDeadline},
    {"BadChecksumIsIgnored", Behaviour::BadChecksum, 11010, Ends::AtDeadline},
    {"TwoCopiesAreOneSuccess", Behaviour::TwoCopies, 0, Ends::Promptly},
    {"IpOptionsReplyIsSuccess", Behaviour::IpOptions, 0, Ends::Promptly},
    {"ReplyAt900MsIsSuccess", Behaviour::ReplyAt900Ms, 0, Ends::Around900Ms},
    {"ReplyAt1500MsTimesOut", Behaviour::ReplyAt1500Ms, 11010, Ends::AtDeadline},
    {"FloodOfForeignIcmpTimesOut", Behaviour::Flood, 11010, Ends::AtDeadline},
    {"FragmentationNeededIsPacketTooBig", Behaviour::FragmentationNeeded, 11009, Ends::Promptly},
    {"ParameterProblem", Behaviour::ParameterProblem, 11015, Ends::Promptly},
    {"SourceQuench", Behaviour::SourceQuench, 11016, Ends::Promptly},
    {"ProtocolUnreachable", Behaviour::ProtocolUnreachable, 11004, Ends::Promptly},
    {"PortUnreachable", Behaviour::PortUnreachable, 11005, Ends::Promptly},
    {"HostUnreachable", Behaviour::HostUnreachable, 11003, Ends::Promptly},
    {"TtlExceededInTransit", Behaviour::TtlExceeded, 11013, Ends::Promptly},
    {"ErrorQuotingAnotherSequenceIsIgnored", Behaviour::ErrorOtherSequence, 11010, Ends::AtDeadline},
    {"ErrorQuotingAnotherDestinationIsIgnored", Behaviour::ErrorOtherDestination, 11010, Ends::AtDeadline},
    {"RedirectIsIgnored", Behaviour::Redirect, 11010, Ends::AtDeadline},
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
    EXPECT_EQ(SocketKindUsed(probe.reply), ExpectedKindByte(kind)) << "the probe used the other socket kind";
    EXPECT_LE(probe.elapsed.count(), kLatestEndMs);
    switch (testCase.ends) {
        case Ends::Promptly:
            EXPECT_LT(probe.elapsed.count(), kPromptMs);
            break;
        case Ends::AtDeadline:
            EXPECT_GE(probe.elapsed.count(), kTimeoutMs) << "timed out early";
            break;
        case Ends::Around900Ms:
            EXPECT_GE(probe.elapsed.count(), 900);
            EXPECT_GE(probe.reply.RoundTripTime, 900);
            EXPECT_LT(probe.reply.RoundTripTime, kTimeoutMs);
            break;
    }
    if (testCase.status == 0) {
        // The reply area holds the echoed data: our payload, nothing else.
        const std::u16string echoed(probe.reply.ReplyText.data(), 5);
        EXPECT_EQ(echoed, u"hello");
        EXPECT_EQ(probe.reply.ReplyText[5], u'\0');
    }
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, HostileResponderTest,
    ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(SocketKind::Datagram, SocketKind::Raw)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param));
    });

}  // namespace
}  // namespace hostile
