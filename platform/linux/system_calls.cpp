// SPDX-License-Identifier: MIT
#include "platform/linux/system_calls.h"

#include <unistd.h>

namespace platform {
namespace {

constexpr SystemCalls kRealSystemCalls{::socket, ::setsockopt, ::sendto, ::getsockname, ::recvmsg, ::ppoll, ::close};

// Which table the calls go through: configuration a test sets before it
// probes, not state of any probe.
const SystemCalls* tableInUse = &kRealSystemCalls;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

const SystemCalls& SystemCallsInUse() { return *tableInUse; }

const SystemCalls& RealSystemCalls() { return kRealSystemCalls; }

namespace detail {
const SystemCalls* ReplaceSystemCalls(const SystemCalls* table) {
    const SystemCalls* previous = tableInUse;
    tableInUse = table != nullptr ? table : &kRealSystemCalls;
    return previous;
}
}  // namespace detail

}  // namespace platform
