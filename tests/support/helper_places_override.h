// SPDX-License-Identifier: MIT
// Replaces the places the helper search starts from with a test's own
// table for the lifetime of one object, so a test decides which program is
// running and where the package's helper lies. Single-threaded use only.
#pragma once

#include <string>

#include "platform/linux/helper/helper_location.h"

namespace test_support {

class ScopedHelperPlaces {
public:
    explicit ScopedHelperPlaces(const platform::helper::HelperPlaces& table)
        : previous_(platform::helper::detail::ReplaceHelperPlaces(&table)) {}
    ~ScopedHelperPlaces() { platform::helper::detail::ReplaceHelperPlaces(previous_); }
    ScopedHelperPlaces(const ScopedHelperPlaces&) = delete;
    ScopedHelperPlaces& operator=(const ScopedHelperPlaces&) = delete;

private:
    const platform::helper::HelperPlaces* previous_;
};

#ifdef QUORVALE_BUILD_WINDOW
// The places of the build tree's window, for a test program that lies
// elsewhere in the build tree: its raw probes run the build tree's helper,
// the one beside that window, and never a packaged one.
inline std::string BuildTreesWindow() { return QUORVALE_BUILD_WINDOW; }
inline std::string NoPackagedHelper() { return {}; }
inline constexpr platform::helper::HelperPlaces kBuildTreesPlaces{BuildTreesWindow, NoPackagedHelper};
#endif

}  // namespace test_support
