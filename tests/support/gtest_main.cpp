// SPDX-License-Identifier: MIT
// The main of every GoogleTest program. GoogleTest reports a skipped test
// as passed, so the skip rule of tests/support/skip.h is applied here, to
// the whole run: when every test that ran was skipped (a test that needs
// root, run without it) the program exits as skipped, and under CI any
// skipped test fails the program.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/skip.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (result != 0 || run.skipped_test_count() == 0) return result;
    // Outside CI a run that also passed tests keeps its pass; the skipped
    // ones are listed above with their reasons.
    if (!test_support::SkipsAreFailures() && run.successful_test_count() > 0) return result;
    return test_support::ExitSkipping(std::to_string(run.skipped_test_count()) +
                                      " test(s) skipped, for the reasons above");
}
