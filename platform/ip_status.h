// SPDX-License-Identifier: MIT
// The status codes the echo routine writes into a reply's Status.
#pragma once

#include <cstdint>

namespace platform::ip_status {

inline constexpr std::int32_t kSuccess = 0;
inline constexpr std::int32_t kBufferTooSmall = 11001;
inline constexpr std::int32_t kDestNetUnreachable = 11002;
inline constexpr std::int32_t kDestHostUnreachable = 11003;
inline constexpr std::int32_t kDestProtocolUnreachable = 11004;
inline constexpr std::int32_t kDestPortUnreachable = 11005;
inline constexpr std::int32_t kNoResources = 11006;
inline constexpr std::int32_t kBadOption = 11007;
inline constexpr std::int32_t kHardwareError = 11008;
inline constexpr std::int32_t kPacketTooBig = 11009;
inline constexpr std::int32_t kRequestTimedOut = 11010;
inline constexpr std::int32_t kBadRequest = 11011;
inline constexpr std::int32_t kBadRoute = 11012;
inline constexpr std::int32_t kTtlExpiredTransit = 11013;
inline constexpr std::int32_t kTtlExpiredReassembly = 11014;
inline constexpr std::int32_t kParameterProblem = 11015;
inline constexpr std::int32_t kSourceQuench = 11016;
inline constexpr std::int32_t kOptionTooBig = 11017;
inline constexpr std::int32_t kBadDestination = 11018;
inline constexpr std::int32_t kNegotiatingIpsec = 11032;
inline constexpr std::int32_t kGeneralFailure = 11050;

// Not a code the echo routine writes: what the echo probe gives when no
// request could be sent (no handle, or an address it never pings), and
// what the helper reports for a request naming such an address.
inline constexpr std::int32_t kNoRequestSent = -1;

}  // namespace platform::ip_status
