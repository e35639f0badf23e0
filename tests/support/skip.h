// SPDX-License-Identifier: MIT
// The one skip rule for test programs that need root or a tool. Outside CI
// a program that cannot run says why and exits kSkipExitCode, which CTest
// counts as skipped (SKIP_RETURN_CODE). Under CI=true the same reason is a
// failure, so that CI never counts a run that checked nothing. The shell
// tests follow the same rule through tests/support/skip.sh.
#pragma once

#include <string>

namespace test_support {

inline constexpr int kSkipExitCode = 77;

// True when the environment says CI=true.
bool SkipsAreFailures();

// Prints why the program cannot run its tests and gives the exit code to
// end it with: kSkipExitCode, or 1 under CI.
int ExitSkipping(const std::string& reason);

}  // namespace test_support
