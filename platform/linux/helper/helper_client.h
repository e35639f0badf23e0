// SPDX-License-Identifier: MIT
// The window's end of quorvale-icmp-helper: start the helper that
// helper_location.h found on a SOCK_SEQPACKET connection, send it echo
// requests and read back their reply records, then end and reap it. Every
// wait has a bound, and an answer that is not well-formed (or a helper that
// dies or hangs) turns into a General Failure, never into Success.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/icmp_api.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/helper/helper_location.h"

namespace platform::helper {

// How long a started helper may take to say it is ready.
inline constexpr std::chrono::milliseconds kStartLimit{1000};
// How long past the request's time-out its answer may take to arrive.
inline constexpr std::chrono::milliseconds kAnswerSlack{20};

// One started helper: our end of its connection and its PID, until Stop
// ends and reaps it. Move-only, since the PID is reaped once.
struct Connection {
    Descriptor fd;
    pid_t pid = -1;
    bool broken = false;  // a failed exchange: later requests fail at once

    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
};

// Starts program on a new connection and waits for it to report its socket
// open. The program runs only when it passes the ownership rules of
// trusted_file.h, and what runs is the very file that was checked. False,
// with nothing left running or open, otherwise; then problem (when given)
// says why.
bool Start(const std::string& program, Connection& connection, std::string* problem = nullptr);

// IcmpSendEcho through the helper: same arguments and result.
std::uint32_t Echo(Connection& connection, std::uint32_t destination, const void* requestData,
                   std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                   std::uint32_t replySize, std::uint32_t timeoutMs);

// Ends the helper and reaps it; closes the connection.
void Stop(Connection& connection);

}  // namespace platform::helper
