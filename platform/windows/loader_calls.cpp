// SPDX-License-Identifier: MIT
#include "platform/windows/loader_calls.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform::windows {
namespace {

std::uint32_t SystemDirectory(wchar_t* folder, std::uint32_t size) { return GetSystemDirectoryW(folder, size); }

constexpr LoaderCalls kRealLoaderCalls{SystemDirectory};

// Which table the calls go through: configuration a test sets before it
// binds, not state of any binding.
const LoaderCalls* tableInUse = &kRealLoaderCalls;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

const LoaderCalls& LoaderCallsInUse() { return *tableInUse; }

const LoaderCalls& RealLoaderCalls() { return kRealLoaderCalls; }

namespace detail {
const LoaderCalls* ReplaceLoaderCalls(const LoaderCalls* table) {
    const LoaderCalls* previous = tableInUse;
    tableInUse = table != nullptr ? table : &kRealLoaderCalls;
    return previous;
}
}  // namespace detail

}  // namespace platform::windows
