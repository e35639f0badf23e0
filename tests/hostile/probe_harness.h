// SPDX-License-Identifier: MIT
// What the root tests here share: entering a fresh private namespace with
// the chosen socket kind, and one timed probe through the echo probe module
// linked with the real platform layer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "echo_probe/module1.h"
#include "platform/linux/reply_details.h"

namespace hostile {

using platform::SocketKind;

const char* NameOf(SocketKind kind);

// A fresh network namespace for the calling process with lo up, datagram
// ICMP allowed or not (so the probe opens the chosen kind) and the kernel's
// own echo replies on or off. Gives an empty string, else what failed.
std::string EnterTestNamespace(SocketKind kind, bool kernelAnswersEcho);

struct TimedProbe {
    std::int32_t status = 0;
    Module1::EchoReply reply;
    std::chrono::duration<double, std::milli> elapsed{};
};

// StartSockets, PingAddress, StopSockets, timed on the monotonic clock.
TimedProbe Probe(const std::u16string& address);

// The socket kind the platform layer says it used for this reply.
SocketKind SocketKindUsed(const Module1::EchoReply& reply);

std::u16string HostileAddressText(std::uint8_t octet);

}  // namespace hostile
