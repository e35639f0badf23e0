// SPDX-License-Identifier: MIT
// The C++ tests' namespace gets the sysctls and ping group ranges of the
// shell drivers' namespaces (tests/support/test_network_test.sh checks the
// same values there).
#include "tests/support/netns.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

std::string ReadNetSysctl(const std::string& name) {
    std::ifstream file("/proc/sys/net/" + name);
    std::string value;
    std::getline(file, value);
    return value;
}

TEST(PingGroups, NamesTheRangesOfTheTable) {
    EXPECT_EQ(test_support::PingGroups("everyone"), "0 2147483647");
    EXPECT_EQ(test_support::PingGroups("nobody"), "1 0");
    EXPECT_EQ(test_support::PingGroups("somebody"), "");
}

class PrivateNamespace : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (test_support::WhyNoNamespaces().empty()) namespaceError_ = test_support::EnterPrivateNetworkNamespace();
    }
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(namespaceError_, "");
    }
    static inline std::string namespaceError_;
};

TEST_F(PrivateNamespace, HasTheSysctlsOfEveryTestNamespace) {
    struct Row {
        const char* name;
        const char* value;
    };
    const Row rows[] = {
        {"ipv4/conf/all/send_redirects", "0"},
        {"ipv4/conf/default/send_redirects", "0"},
        {"ipv4/conf/all/accept_redirects", "0"},
        {"ipv4/conf/default/accept_redirects", "0"},
        {"ipv4/icmp_ratelimit", "0"},
    };
    for (const Row& row : rows) EXPECT_EQ(ReadNetSysctl(row.name), row.value) << row.name;
}

TEST_F(PrivateNamespace, LetsEveryoneOrNobodyOpenDatagramIcmp) {
    ASSERT_TRUE(test_support::AllowDatagramIcmp(true));
    EXPECT_EQ(ReadNetSysctl("ipv4/ping_group_range"), "0\t2147483647");
    ASSERT_TRUE(test_support::AllowDatagramIcmp(false));
    EXPECT_EQ(ReadNetSysctl("ipv4/ping_group_range"), "1\t0");
}

}  // namespace
