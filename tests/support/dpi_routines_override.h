// SPDX-License-Identifier: MIT
// Replaces the Win32 window's DPI routines (win32_window/dpi.h) with a
// test's own table for the lifetime of one object, so a test can take the
// older way of a system that lacks a routine, or make one step fail. The
// table is copied, so a temporary will do. Single-threaded use only; ended
// in the reverse order of making.
#pragma once

#include "win32_window/dpi.h"

namespace test_support {

class ScopedDpiRoutines {
public:
    explicit ScopedDpiRoutines(const dpi::Routines& table)
        : table_(table), previous_(dpi::detail::ReplaceRoutines(&table_)) {}
    ~ScopedDpiRoutines() { dpi::detail::ReplaceRoutines(previous_); }
    ScopedDpiRoutines(const ScopedDpiRoutines&) = delete;
    ScopedDpiRoutines& operator=(const ScopedDpiRoutines&) = delete;

private:
    dpi::Routines table_;
    const dpi::Routines* previous_;
};

}  // namespace test_support
