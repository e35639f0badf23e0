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
// the loopback interface up. Gives an empty string on success, else why it failed.
std::string EnterPrivateNetworkNamespace();

// Writes a sysctl under /proc/sys/net/ (for instance "ipv4/ping_group_range").
bool WriteNetSysctl(const std::string& name, const std::string& value);

// Lets every group open datagram ICMP sockets in this namespace, or nobody.
bool AllowDatagramIcmp(bool allow);

// True when the tests run in CI (CI=true), where a test that cannot run
// must fail rather than skip.
bool RunsInCi();

}  // namespace test_support

// Skips the current test, with the reason, unless the process runs as root
// in a private namespace it could make; in CI it fails instead.
#define QUORVALE_REQUIRE_PRIVATE_NETNS()                                               \
    do {                                                                               \
        if (const std::string why = ::test_support::WhyNoNamespaces(); !why.empty()) { \
            if (::test_support::RunsInCi()) FAIL() << why;                             \
            GTEST_SKIP() << why;                                                       \
        }                                                                              \
    } while (0)
