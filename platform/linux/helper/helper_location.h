// SPDX-License-Identifier: MIT
// Where the window finds quorvale-icmp-helper: at a fixed place relative to
// its own folder, where both the install and the build tree put it
// (BINDIR/../libexec/quorvale/), else where the package puts it.
#pragma once

#include <string>

namespace platform::helper {

inline constexpr char kProgramName[] = "quorvale-icmp-helper";

// The two places the search starts from, called through one small table so
// that a test can stand a tree of its own in for the running program and
// the package (tests/support/helper_places_override.h). The table holds the
// real ones unless a test has replaced it; the product never replaces it.
struct HelperPlaces {
    // The running program's absolute path, "" when it cannot be read.
    std::string (*runningProgram)();
    // The helper's absolute path in the package.
    std::string (*packagedHelper)();
};

// The table in use.
const HelperPlaces& HelperPlacesInUse();

// The real places, for a test's table to fall through to.
const HelperPlaces& RealHelperPlaces();

// The helper for the running program: the one at the install's place
// relative to the program's folder, else the package's. Either must be an
// executable regular file; whether it may be trusted, Start checks on the
// file it runs (trusted_file.h). Empty when neither is there.
std::string SearchHelper();

namespace detail {
// Puts table in use (nullptr: the real places again) and gives the one it
// replaced. Tests only, through ScopedHelperPlaces.
const HelperPlaces* ReplaceHelperPlaces(const HelperPlaces* table);
}  // namespace detail

}  // namespace platform::helper
