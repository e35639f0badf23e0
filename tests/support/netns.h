// SPDX-License-Identifier: MIT
// Helpers for tests that need root: a private network namespace for the
// test process, and the per-namespace sysctls that choose the socket kind.
// Everything the namespace holds disappears with the process, whatever way
// the test ends.
#pragma once

#include <string>

namespace test_support {

// Empty when the process may make network namespaces, else why not.
std::string WhyNoNamespaces();

// Moves the (single-threaded) process into a new network namespace with
// the loopback interface up and the sysctls that every namespace of the
// test network gets (tests/support/test_network.table, which the shell
// drivers read too). Gives an empty string on success, else why it failed.
std::string EnterPrivateNetworkNamespace();

// Writes a sysctl under /proc/sys/net/ (for instance "ipv4/ping_group_range").
bool WriteNetSysctl(const std::string& name, const std::string& value);

// The ping_group_range of the table's "groups WHO" row ("everyone",
// "nobody"), or empty when it has none.
std::string PingGroups(const std::string& who);

// Lets every group open datagram ICMP sockets in this namespace, or nobody.
bool AllowDatagramIcmp(bool allow);

}  // namespace test_support

// Skips the current test, with the reason, unless the process runs as root
// in a private namespace it could make (a failure under CI: see
// tests/support/gtest_main.cpp).
#define QUORVALE_REQUIRE_PRIVATE_NETNS()                                                                  \
    do {                                                                                                  \
        if (const std::string why = ::test_support::WhyNoNamespaces(); !why.empty()) GTEST_SKIP() << why; \
    } while (0)
