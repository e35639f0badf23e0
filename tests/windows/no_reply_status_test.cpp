// SPDX-License-Identifier: MIT
// The status of an echo that got no reply, from GetLastError(): IP status
// codes as they are, every other error as "General Failure", never 0
// ("Success!").
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/ip_status.h"
#include "platform/windows/no_reply_status.h"

namespace {

namespace ip_status = platform::ip_status;

// Feeds a table of error codes to StatusOfNoReply and compares each result with the expected
// status. The rows cover both edges of the IP status range, codes inside it, and values far
// outside.
struct NoReplyCase {
    const char* name;
    // Unsigned like GetLastError()'s result, while the status is signed: 0xFFFFFFFF carried over
    // unchanged would become -1.
    std::uint32_t lastError;
    std::int32_t status;
};

constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;

// The size must match the rows: a spare element would be zero-filled, with a null name and an
// expected status of 0. At the lower edge, 11001 keeps its code while 11000 becomes
// kGeneralFailure.
constexpr std::array<NoReplyCase, 11> kNoReplyCases{{
    {"a timed-out request keeps its status", 11010, ip_status::kRequestTimedOut},
    {"an unreachable host keeps its status", 11003, ip_status::kDestHostUnreachable},
    {"the lowest IP status (buffer too small) is one", 11001, ip_status::kBufferTooSmall},
    {"the highest IP status (general failure) is one", 11050, ip_status::kGeneralFailure},
    {"the IPsec negotiation status is one", 11032, ip_status::kNegotiatingIpsec},
    {"just below the IP statuses is none", 11000, ip_status::kGeneralFailure},
    {"just above the IP statuses is none", 11051, ip_status::kGeneralFailure},
    {"no error at all is never a success", 0, ip_status::kGeneralFailure},
    {"a system error: insufficient buffer", kErrorInsufficientBuffer, ip_status::kGeneralFailure},
    {"a system error: invalid parameter", kErrorInvalidParameter, ip_status::kGeneralFailure},
    {"the largest error code", 0xFFFFFFFFu, ip_status::kGeneralFailure},
}};

TEST(NoReplyStatus, IsTheIpStatusCodeOrGeneralFailure) {
    for (const NoReplyCase& row : kNoReplyCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::windows::StatusOfNoReply(row.lastError), row.status);
    }
}

}  // namespace
