// SPDX-License-Identifier: MIT
// The system routines the library binding calls to find where it may load
// from, called through one small table so that tests can make one of them
// fail as a real system will not (no system folder, or one too long for
// its buffer). The table holds the real routines unless a test has
// replaced it (tests/support/loader_routines_override.h); the product never
// replaces it. The same seam as the Linux layer's system_calls.h.
#pragma once

#include <cstdint>

namespace win32_support {

struct LoaderRoutines {
    // GetSystemDirectoryW: writes the system folder into a buffer of size
    // characters and gives its length, 0 on failure, or more than size
    // when it does not fit.
    std::uint32_t (*getSystemDirectory)(wchar_t* folder, std::uint32_t size);
};

// The table in use.
const LoaderRoutines& LoaderRoutinesInUse();

// The real routines, for a test's table to fall through to.
const LoaderRoutines& RealLoaderRoutines();

namespace detail {
// Puts table in use (nullptr: the real routines again) and gives the one it
// replaced. Tests only, through ScopedLoaderRoutines.
const LoaderRoutines* ReplaceLoaderRoutines(const LoaderRoutines* table);
}  // namespace detail

}  // namespace win32_support
