// SPDX-License-Identifier: MIT
// A GoogleTest program for skip_rule_test.sh: one test that passes unless
// told to skip, two that always skip for one reason, so the script can check what the
// project's GoogleTest main makes of a run with some or all tests skipped.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(SkipRuleProbe, PassesUnlessAllSkip) {
    if (std::getenv("SKIP_RULE_PROBE_ALL") != nullptr) GTEST_SKIP() << "told to skip";
    SUCCEED();
}

TEST(SkipRuleProbe, AlwaysSkips) { GTEST_SKIP() << "needs something this run lacks"; }

TEST(SkipRuleProbe, AlsoAlwaysSkips) { GTEST_SKIP() << "needs something this run lacks"; }
