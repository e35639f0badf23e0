// SPDX-License-Identifier: MIT
// Replaces the Windows library binding's system routines with a test's own
// table for the lifetime of one object, so a test can make one of them fail
// on demand. Single-threaded use only: set it up before the binding runs.
#pragma once

#include "platform/windows/loader_routines.h"

namespace test_support {

class ScopedLoaderRoutines {
public:
    explicit ScopedLoaderRoutines(const platform::windows::LoaderRoutines& table)
        : previous_(platform::windows::detail::ReplaceLoaderRoutines(&table)) {}
    ~ScopedLoaderRoutines() { platform::windows::detail::ReplaceLoaderRoutines(previous_); }
    ScopedLoaderRoutines(const ScopedLoaderRoutines&) = delete;
    ScopedLoaderRoutines& operator=(const ScopedLoaderRoutines&) = delete;

private:
    const platform::windows::LoaderRoutines* previous_;
};

}  // namespace test_support
