// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/privileged_start.h"

namespace {

// Pins which environment variables survive into a privileged process: a table puts single names to
// the filter's yes-or-no question, then one test filters the real environment. That test changes
// the environment of the test process itself, so what it sets or removes stays so for later tests
// in the same run.
struct NameCase {
    const char* name;
    bool safe;
};

class PrivilegedEnvironment : public ::testing::TestWithParam<NameCase> {};

TEST_P(PrivilegedEnvironment, KeepsOnlyVariablesThatChooseNoCode) {
    EXPECT_EQ(platform::IsSafeForPrivilegedWindow(GetParam().name), GetParam().safe) << GetParam().name;
}

// Near misses matter here: DISPLAY is kept but DISPLAYX is not, and QT_QPA_PLATFORM is kept while
// two longer names that begin with it are refused. GoogleTest needs a non-empty test name, hence
// "Empty" for the empty string.
INSTANTIATE_TEST_SUITE_P(
    Names, PrivilegedEnvironment,
    ::testing::Values(NameCase{"DISPLAY", true}, NameCase{"XAUTHORITY", true}, NameCase{"LANG", true},
                      NameCase{"LC_ALL", true}, NameCase{"LC_NUMERIC", true},
                      NameCase{"DBUS_SESSION_BUS_ADDRESS", true}, NameCase{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", true},
                      NameCase{"QT_QPA_PLATFORM", true}, NameCase{"QT_SCALE_FACTOR", true},
                      NameCase{"QT_PLUGIN_PATH", false}, NameCase{"QT_QPA_PLATFORM_PLUGIN_PATH", false},
                      NameCase{"QT_QPA_PLATFORMTHEME", false}, NameCase{"QT_STYLE_OVERRIDE", false},
                      NameCase{"QT_IM_MODULE", false}, NameCase{"QT_QPA_GENERIC_PLUGINS", false},
                      NameCase{"GTK_MODULES", false}, NameCase{"GTK_PATH", false}, NameCase{"GIO_EXTRA_MODULES", false},
                      NameCase{"LD_PRELOAD", false}, NameCase{"DISPLAYX", false}, NameCase{"", false}),
    [](const auto& info) { return std::string(*info.param.name ? info.param.name : "Empty"); });

TEST(PrivilegedEnvironment, RemovesEveryUnsafeVariableAndNothingElse) {
    // The final 1 overwrites an inherited value, so the outcome does not depend on the caller's
    // shell.
    setenv("QT_PLUGIN_PATH", "/tmp/plugins", 1);
    setenv("GTK_MODULES", "evil", 1);
    // A name the filter has no reason to know must go too, which a mere list of forbidden names
    // would miss.
    setenv("QUORVALE_SOMETHING", "x", 1);
    setenv("DISPLAY", ":42", 1);
    setenv("LC_ALL", "C", 1);
    platform::KeepOnlySafeEnvironment();
    EXPECT_EQ(getenv("QT_PLUGIN_PATH"), nullptr);
    EXPECT_EQ(getenv("GTK_MODULES"), nullptr);
    EXPECT_EQ(getenv("QUORVALE_SOMETHING"), nullptr);
    ASSERT_NE(getenv("DISPLAY"), nullptr);
    EXPECT_STREQ(getenv("DISPLAY"), ":42");
    EXPECT_STREQ(getenv("LC_ALL"), "C");
}

TEST(PrivilegedEnvironment, AnOrdinaryProcessIsNotElevated) { EXPECT_FALSE(platform::RunsWithElevatedPrivilege()); }

}  // namespace
