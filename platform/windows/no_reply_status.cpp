// SPDX-License-Identifier: MIT
#include "platform/windows/no_reply_status.h"

#include "platform/ip_status.h"

namespace platform::windows {

// Passes an IP status code through unchanged, both ends of the range included; any other error, 0
// or 87 say, becomes kGeneralFailure.
std::int32_t StatusOfNoReply(std::uint32_t lastError) {
    if (lastError >= static_cast<std::uint32_t>(ip_status::kBufferTooSmall) &&
        lastError <= static_cast<std::uint32_t>(ip_status::kGeneralFailure)) {
        return static_cast<std::int32_t>(lastError);
    }
    return ip_status::kGeneralFailure;
}

}  // namespace platform::windows
