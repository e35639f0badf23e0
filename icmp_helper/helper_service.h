// SPDX-License-Identifier: MIT
// The helper's work once it is set up: answer each request on the
// connection with one whole echo probe on its ICMP socket, one at a time
// and at least kMinProbeSpacing apart, until the window hangs up, stays
// silent for kIdleLimit or leaves an answer unread for kSendLimit.
#pragma once

#include <chrono>

#include "platform/linux/echo_engine.h"

namespace icmp_helper {

// iputils ping lets a normal user send no faster than one request per 2 ms.
inline constexpr std::chrono::milliseconds kMinProbeSpacing{2};
// A helper whose window forgot it ends by itself.
inline constexpr std::chrono::seconds kIdleLimit{10};
// How long one answer may wait for room on the connection. A window reads
// each answer as soon as its probe's time-out allows, so a send that waits
// this long has a window that stopped reading: the helper ends rather than
// hold its raw socket for it.
inline constexpr std::chrono::seconds kSendLimit{2};

enum class ServiceEnd { HungUp, Idle, ConnectionFailed };

ServiceEnd ServeRequests(int connection, const platform::engine::EchoSocket& socket);

// Sends a Ready or NoSocket answer; false when the window is gone.
bool SendHello(int connection, bool socketOpen);

}  // namespace icmp_helper
