// SPDX-License-Identifier: MIT
// The sockets start-up routines and the address parser, in the shape the
// echo probe calls them. On Windows they are WSOCK32.DLL's own, bound at
// their first call (windows/winsock.cpp). Linux sockets need no start-up
// (linux/winsock.cpp): there WSAStartup only checks the requested version,
// WSACleanup has nothing to end, and inet_addr is the C library's parser.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// The record Windows's WSAStartup fills (Linux's leaves it as it is);
// callers zero it and never read it.
using WSAData = std::array<std::uint8_t, 404>;

inline constexpr int kWsaVersionNotSupported = 10092;

// Gives 0 when sockets are ready for the requested version (1.1 or later,
// low byte major, high byte minor), else an error code.
int WSAStartup(std::uint16_t versionRequested, WSAData& data);

// Ends one successful start-up; gives 0, or on Windows an error code when
// none is open.
int WSACleanup();

// The IPv4 address of a dotted text in network byte order, or all ones
// when the text is not an address.
std::uint32_t inet_addr(const char* text);

inline constexpr std::uint32_t kInaddrNone = 0xFFFFFFFFu;

}  // namespace platform
