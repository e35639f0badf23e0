// SPDX-License-Identifier: MIT
// The status of an echo request that got no reply on Windows.
#pragma once

#include <cstdint>

namespace platform::windows {

// When IcmpSendEcho gives no reply, Windows documents the reason in
// GetLastError(), not in the reply area: an IP status code (11001 to
// 11050), or an ordinary system error (a bad parameter, no memory), which
// has no words of its own and reads "General Failure".
std::int32_t StatusOfNoReply(std::uint32_t lastError);

}  // namespace platform::windows
