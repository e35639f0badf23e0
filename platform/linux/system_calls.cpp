// SPDX-License-Identifier: MIT
#include "platform/linux/system_calls.h"

#include <unistd.h>

#include <new>

namespace platform {
namespace {

void* Allocate(std::size_t size) { return ::operator new(size, std::nothrow); }
void Release(void* memory) { ::operator delete(memory); }

constexpr SystemCalls kRealSystemCalls{::socket, ::setsockopt, ::sendto, ::getsockname, ::recvmsg, ::send,
                                       ::recv,   ::ppoll,      ::close,  Allocate,      Release};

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
