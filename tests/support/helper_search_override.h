// SPDX-License-Identifier: MIT
// Replaces the search the echo routines make for the helper with a test's
// stand-in for the lifetime of one object, so a test decides whether a
// helper is found and what the search said. Single-threaded use only.
#pragma once

#include "platform/linux/helper/helper_location.h"

namespace test_support {

class ScopedHelperSearch {
public:
    explicit ScopedHelperSearch(platform::helper::detail::HelperSearchRoutine standIn)
        : previous_(platform::helper::detail::ReplaceHelperSearch(standIn)) {}
    ~ScopedHelperSearch() { platform::helper::detail::ReplaceHelperSearch(previous_); }
    ScopedHelperSearch(const ScopedHelperSearch&) = delete;
    ScopedHelperSearch& operator=(const ScopedHelperSearch&) = delete;

private:
    platform::helper::detail::HelperSearchRoutine previous_;
};

}  // namespace test_support
