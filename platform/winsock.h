// SPDX-License-Identifier: MIT
// The sockets start-up routines and the address parser, in the shape the
// echo probe calls them. Linux sockets need no start-up, so WSAStartup and
// WSACleanup only check the requested version and keep the start-ups
// balanced; inet_addr is the C library's parser.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The record WSAStartup fills; callers zero it and never read it.
using WSAData = std::array<std::uint8_t, 404>;

inline constexpr int kWsaVersionNotSupported = 10092;
inline constexpr int kWsaNotInitialised = 10093;

// Gives 0 when sockets are ready for the requested version (1.1 or later,
// low byte major, high byte minor), else an error code.
int WSAStartup(std::uint16_t versionRequested, WSAData& data);

// Ends one successful start-up; gives 0, or an error code when none is open.
int WSACleanup();

// The IPv4 address of a dotted text in network byte order, or all ones
// when the text is not an address.
std::uint32_t inet_addr(const char* text);

inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

}  // namespace platform
