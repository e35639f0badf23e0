// SPDX-License-Identifier: MIT
// The probe against the hostile responder, three ways: PingAddress on a
// datagram socket in this process, PingAddress where only the helper's raw
// socket can serve (the window's raw path), and the probe engine on a raw
// socket in this process (the helper's work without the helper). Forged and
// malformed answers are ignored and the probe times out at its deadline,
// ICMP errors quoting our request end it with their status at once, and no
// probe ends much later than the time-out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <string>
#include <tuple>

#include "echo_probe/module1.h"
#include "platform/ip_status.h"
#include "platform/linux/echo_engine.h"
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
// valid came. The slack is for a busy machine, where a probe has been seen
// to end 69 ms late; a wait that started its time-out afresh on a packet
// it ignored would end near two seconds (the flood, a reply at 1500 ms).
constexpr double kTimeoutMs = Module1::kTimeoutMs;
constexpr double kLatestEndMs = kTimeoutMs + 150;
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

enum class Path {
    DatagramInProcess,   // PingAddress, ping_group_range allowing datagram sockets
    RawThroughHelper,    // PingAddress, datagram sockets refused: the helper probes
    RawEngineInProcess,  // the probe engine on a raw socket of this process
};

const char* NameOf(Path path) {
    switch (path) {
        case Path::DatagramInProcess:
            return "Datagram";
        case Path::RawThroughHelper:
            return "RawThroughHelper";
        case Path::RawEngineInProcess:
            return "RawInProcess";
    }
    return "";
}

SocketKind KindOf(Path path) { return path == Path::DatagramInProcess ? SocketKind::Datagram : SocketKind::Raw; }

// What a probe came to, whichever way it went.
struct Observed {
    std::int32_t status = 0;
    std::int32_t recordStatus = 0;
    std::int32_t roundTripTime = 0;
    SocketKind kind = SocketKind::None;
    std::u16string echoed;  // the first six characters of the reply text
    Millis elapsed{};
};

Observed ThroughPingAddress(const std::u16string& address) {
    const TimedProbe probe = Probe(address);
    return {probe.status,
            probe.reply.Status,
            probe.reply.RoundTripTime,
            SocketKindUsed(probe.reply),
            std::u16string(probe.reply.ReplyText.data(), 6),
            probe.elapsed};
}

// As PingAddress calls the echo routine, on a raw socket opened here.
Observed ThroughRawEngine(const std::u16string& address) {
    const std::string narrow(address.begin(), address.end());
    const std::uint32_t destination = ::inet_addr(narrow.c_str());
    std::array<std::uint8_t, sizeof(Module1::EchoReplyArea)> area{};
    const auto start = std::chrono::steady_clock::now();
    platform::engine::EchoSocket socket{platform::engine::OpenRawSocket(), SocketKind::Raw};
    if (socket.fd.get() < 0) return {};
    platform::engine::EchoOnSocket(socket, destination, Module1::kPayload, Module1::kRequestSize, nullptr, area.data(),
                                   Module1::kReplySize, Module1::kTimeoutMs);
    socket.fd.reset();
    Observed observed;
    observed.elapsed = std::chrono::steady_clock::now() - start;
    const platform::ReplyRecord record = platform::DecodeReplyRecord(area);
    observed.status = observed.recordStatus = record.Status;
    observed.roundTripTime = record.RoundTripTime;
    observed.kind = platform::DecodeReplyDetails(record.FurtherReplyFields).Kind;
    for (std::size_t i = 0; i < 6; ++i) observed.echoed.push_back(area[platform::reply_layout::kData + i]);
    return observed;
}

class HostileResponderTest : public ::testing::TestWithParam<std::tuple<Case, Path>> {
protected:
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        const std::string why = EnterTestNamespace(KindOf(std::get<1>(GetParam())), /*kernelAnswersEcho=*/false);
        ASSERT_EQ(why, "");
        ASSERT_EQ(responder_.Start(QUORVALE_HOSTILE_RESPONDER), "");
    }

    ResponderProcess responder_;
};

TEST_P(HostileResponderTest, EndsWithTheRightStatusInTime) {
    const auto& [testCase, path] = GetParam();
    const std::u16string address = HostileAddressText(static_cast<std::uint8_t>(testCase.behaviour));
    const Observed probe = path == Path::RawEngineInProcess ? ThroughRawEngine(address) : ThroughPingAddress(address);

    EXPECT_EQ(probe.status, testCase.status);
    EXPECT_EQ(probe.recordStatus, testCase.status);
    EXPECT_EQ(probe.kind, KindOf(path)) << "the probe used the other socket kind";
    EXPECT_LE(probe.elapsed.count(), kLatestEndMs) << "ran past its deadline";
    EXPECT_GE(probe.elapsed.count(), testCase.ends.earliest) << "ended too early";
    EXPECT_LE(probe.elapsed.count(), testCase.ends.latest) << "ended too late";
    if (testCase.behaviour == Behaviour::ReplyAt900Ms) {
        EXPECT_GE(probe.roundTripTime, 900);
        EXPECT_LT(probe.roundTripTime, kTimeoutMs);
    }
    if (testCase.status == 0) {
        // The reply area holds the echoed data: our payload, nothing else.
        EXPECT_EQ(probe.echoed, std::u16string(u"hello\0", 6));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Behaviours, HostileResponderTest,
    ::testing::Combine(::testing::ValuesIn(kCases),
                       ::testing::Values(Path::DatagramInProcess, Path::RawThroughHelper, Path::RawEngineInProcess)),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + NameOf(std::get<1>(info.param)); });

}  // namespace
}  // namespace hostile
