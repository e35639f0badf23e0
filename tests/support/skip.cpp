// SPDX-License-Identifier: MIT
#include "tests/support/skip.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace test_support {

bool SkipsAreFailures() {
    const char* ci = std::getenv("CI");
    // The null check must come first, as a string_view cannot be built from null. The match is
    // exact, so CI=1 or CI=TRUE still skips.
    return ci != nullptr && std::string_view(ci) == "true";
}

// Does not end the process itself, so the caller must pass the code on.
int ExitSkipping(const std::string& reason) {
    if (SkipsAreFailures()) {
        std::fprintf(stderr, "FAIL: cannot run under CI: %s\n", reason.c_str());
        return 1;
    }
    std::printf("SKIP: %s\n", reason.c_str());
    return kSkipExitCode;
}

}  // namespace test_support
