// SPDX-License-Identifier: MIT
// Replaces the routine that gives the system's words for an error code
// (win32_support/system_error.h) with a test's stand-in for the lifetime of
// one object, so a test decides the words, in any language. The table is
// copied, so a temporary will do. Single-threaded use only.
#pragma once

#include "win32_support/system_error.h"

namespace test_support {

class ScopedSystemErrorRoutines {
public:
    explicit ScopedSystemErrorRoutines(const win32_support::SystemErrorRoutines& table)
        : table_(table), previous_(win32_support::detail::ReplaceSystemErrorRoutines(&table_)) {}
    ~ScopedSystemErrorRoutines() { win32_support::detail::ReplaceSystemErrorRoutines(previous_); }
    ScopedSystemErrorRoutines(const ScopedSystemErrorRoutines&) = delete;
    ScopedSystemErrorRoutines& operator=(const ScopedSystemErrorRoutines&) = delete;

private:
    win32_support::SystemErrorRoutines table_;
    const win32_support::SystemErrorRoutines* previous_;
};

}  // namespace test_support
