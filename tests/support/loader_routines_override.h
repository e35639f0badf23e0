// SPDX-License-Identifier: MIT
// Replaces the Windows library binding's system routines with a test's own
// table for the lifetime of one object, so a test can make one of them fail
// on demand. Single-threaded use only: set it up before the binding runs.
#pragma once

#include "win32_support/loader_routines.h"

namespace test_support {

class ScopedLoaderRoutines {
public:
    explicit ScopedLoaderRoutines(const win32_support::LoaderRoutines& table)
        : previous_(win32_support::detail::ReplaceLoaderRoutines(&table)) {}
    ~ScopedLoaderRoutines() { win32_support::detail::ReplaceLoaderRoutines(previous_); }
    ScopedLoaderRoutines(const ScopedLoaderRoutines&) = delete;
    ScopedLoaderRoutines& operator=(const ScopedLoaderRoutines&) = delete;

private:
    const win32_support::LoaderRoutines* previous_;
};

}  // namespace test_support
