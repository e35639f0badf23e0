// SPDX-License-Identifier: MIT
#include "tests/hostile/probe_harness.h"

#include "tests/hostile/behaviours.h"
#include "tests/support/helper_places_override.h"
#include "tests/support/netns.h"

namespace hostile {

const char* NameOf(SocketKind kind) { return kind == SocketKind::Datagram ? "Datagram" : "Raw"; }

// The namespace is entered first because both sysctls belong to a network namespace: written
// earlier, they would change the one the process came from.
std::string EnterTestNamespace(SocketKind kind, bool kernelAnswersEcho) {
    if (std::string why = test_support::EnterPrivateNetworkNamespace(); !why.empty()) return why;
    if (!test_support::AllowDatagramIcmp(kind == SocketKind::Datagram)) return "cannot set ping_group_range";
    // The setting is inverted: 1 makes the kernel ignore echo requests, so an answer must then
    // come from something other than the kernel.
    if (!test_support::WriteNetSysctl("ipv4/icmp_echo_ignore_all", kernelAnswersEcho ? "0" : "1"))
        return "cannot set icmp_echo_ignore_all";
    return {};
}

TimedProbe Probe(const std::u16string& address) {
    // A raw probe runs the build tree's helper, as the window's would.
    const test_support::ScopedHelperPlaces places(test_support::kBuildTreesPlaces);
    TimedProbe probe;
    std::u16string text = address;
    if (!Module1::StartSockets()) {
        probe.status = -2;  // not a probe status: the test reports it as a failure
        return probe;
    }
    const auto start = std::chrono::steady_clock::now();
    probe.status = Module1::PingAddress(text, probe.reply);
    probe.elapsed = std::chrono::steady_clock::now() - start;
    Module1::StopSockets();
    return probe;
}

SocketKind SocketKindUsed(const Module1::EchoReply& reply) {
    return platform::DecodeReplyDetails(reply.FurtherReplyFields).Kind;
}

std::u16string HostileAddressText(std::uint8_t octet) {
    std::u16string text = u"127.0.1.";
    const std::string digits = std::to_string(octet);
    text.append(digits.begin(), digits.end());
    return text;
}

}  // namespace hostile
