// SPDX-License-Identifier: MIT
// Replaces the Windows library binding's system routines with a test's own
// table for the lifetime of one object, so a test can make one of them fail
// on demand. Single-threaded use only: set it up before the binding runs.
#pragma once

#include "platform/windows/loader_calls.h"

namespace test_support {

class ScopedLoaderCalls {
public:
    explicit ScopedLoaderCalls(const platform::windows::LoaderCalls& table)
        : previous_(platform::windows::detail::ReplaceLoaderCalls(&table)) {}
    ~ScopedLoaderCalls() { platform::windows::detail::ReplaceLoaderCalls(previous_); }
    ScopedLoaderCalls(const ScopedLoaderCalls&) = delete;
    ScopedLoaderCalls& operator=(const ScopedLoaderCalls&) = delete;

private:
    const platform::windows::LoaderCalls* previous_;
};

}  // namespace test_support
