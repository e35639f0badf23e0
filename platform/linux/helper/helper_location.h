// SPDX-License-Identifier: MIT
// Where the window finds quorvale-icmp-helper: beside an installed program
// at a fixed place relative to its folder, or, in a build tree, where the
// marker beside the program says (helper_location.cpp).
#pragma once

#include <string>

namespace platform::helper {

inline constexpr char kProgramName[] = "quorvale-icmp-helper";

// The file beside each program of a build tree that names the build tree's
// helper: one line, the helper's path, relative to the file's folder or
// absolute. The build writes it (icmp_helper/CMakeLists.txt); installs never
// copy it, and an installed program has no code that reads it.
inline constexpr char kBuildTreeMarker[] = "quorvale-build-tree-helper";

// Where a helper was found, or why none was.
struct HelperSearch {
    std::string path;     // empty: no helper to use
    std::string problem;  // why not, when one was there: "<file>: <reason>"
};

// The helper for the program at programPath: BINDIR/../libexec/quorvale/ of
// an installed tree, else, for a program linked as a build tree's (see
// helper_location.cpp), the one that a build tree's marker beside the
// program names. The marker is read only when it and every folder above it
// pass the ownership rules of trusted_file.h. Empty when there is none, or
// when what either names is not an executable file.
HelperSearch SearchHelperFor(const std::string& programPath);

// SearchHelperFor the running program.
HelperSearch SearchHelper();

// The paths alone: empty when no helper is to be used.
std::string FindHelperFor(const std::string& programPath);
std::string FindHelper();

// The search the echo routines make when they need the helper: SearchHelper,
// unless a test has put a stand-in in place
// (tests/support/helper_search_override.h); the product never does.
HelperSearch SearchHelperInUse();

namespace detail {
using HelperSearchRoutine = HelperSearch (*)();
// Puts routine in use (nullptr: SearchHelper again) and gives the one it
// replaced. Tests only, through ScopedHelperSearch.
HelperSearchRoutine ReplaceHelperSearch(HelperSearchRoutine routine);
}  // namespace detail

}  // namespace platform::helper
