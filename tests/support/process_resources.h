// SPDX-License-Identifier: MIT
// What a long run must give back: the process's open descriptors and its
// resident memory, read from /proc/self.
#pragma once

#include <set>
#include <string>

namespace test_support {

// Each open descriptor as "number -> target".
std::set<std::string> OpenDescriptors();

long ResidentBytes();

// Allocator noise stays well below this; a leak of even one small block per
// run over several thousand runs goes above it.
inline constexpr long kResidentSlackBytes = 128 * 1024;

// ASan keeps freed memory in quarantine, so resident memory grows by
// design there; LeakSanitizer checks for leaks at exit instead.
constexpr bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Descriptors and resident memory at one moment of a long run.
struct ResourceSnapshot {
    std::set<std::string> descriptors;
    long residentBytes = 0;

    static ResourceSnapshot Now();
};

// Empty when the process holds the same descriptors as at `earlier` and at
// most kResidentSlackBytes more resident memory (not compared under ASan);
// otherwise what grew.
std::string GrowthSince(const ResourceSnapshot& earlier);

}  // namespace test_support
