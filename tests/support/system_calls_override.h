// SPDX-License-Identifier: MIT
// Replaces the platform layer's system calls with a test's own table for
// the lifetime of one object, so a test can make one call fail on demand.
// Single-threaded use only: set it up before the probe runs.
#pragma once

#include "platform/linux/system_calls.h"

namespace test_support {

class ScopedSystemCalls {
public:
    explicit ScopedSystemCalls(const platform::SystemCalls& table)
        : previous_(platform::detail::ReplaceSystemCalls(&table)) {}
    ~ScopedSystemCalls() { platform::detail::ReplaceSystemCalls(previous_); }
    ScopedSystemCalls(const ScopedSystemCalls&) = delete;
    ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

private:
    const platform::SystemCalls* previous_;
};

}  // namespace test_support
