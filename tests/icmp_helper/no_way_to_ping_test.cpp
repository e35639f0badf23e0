// SPDX-License-Identifier: MIT
// What the window's stderr says when the kernel refuses its datagram ICMP
// socket and no helper can take over: one line, once per start however
// many clicks follow, naming the reason. Each row runs three clicks' worth
// of handles in a child process of its own (a death test), since the line
// is said once in the life of a process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/icmp_api.h"
#include "platform/linux/helper/helper_location.h"
#include "platform/linux/system_calls.h"
#include "tests/support/helper_search_override.h"
#include "tests/support/system_calls_override.h"

namespace {

int refusal = EACCES;  // what socket() fails with in the running row
platform::helper::HelperSearch search;

int RefusedSocket(int, int, int) {
    errno = refusal;
    return -1;
}

// The search in place of the real one: the row's answer.
platform::helper::HelperSearch RowsSearch() { return search; }

constexpr char kRefused[] =
    "quorvale: cannot ping: the kernel refuses this user a datagram ICMP socket (net.ipv4.ping_group_range), and ";

#define HELPER(name) QUORVALE_MISBEHAVING_HELPER_DIR "/" name

struct Row {
    const char* name;
    int socketErrno;
    platform::helper::HelperSearch search;
    std::string stderrText;  // all the child writes there
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class NoWayToPing : public ::testing::TestWithParam<Row> {};

TEST_P(NoWayToPing, SaysWhyOncePerStart) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const Row& row = GetParam();
    EXPECT_EXIT(
        {
            refusal = row.socketErrno;
            search = row.search;
            platform::SystemCalls calls = platform::RealSystemCalls();
            calls.socket = RefusedSocket;
            const test_support::ScopedSystemCalls scoped(calls);
            const test_support::ScopedHelperSearch rowsSearch(RowsSearch);
            for (int click = 0; click < 3; ++click) {
                if (platform::IcmpCreateFile() != nullptr) std::_Exit(3);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq(row.stderrText));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, NoWayToPing,
    ::testing::Values(
        Row{"NoHelperFound", EACCES, {}, std::string(kRefused) + "no quorvale-icmp-helper was found\n"},
        Row{"HelperRefusedByTheOwnershipRules",
            EACCES,
            {"", "/opt/w/quorvale-build-tree-helper: writable by others (mode 0666); the helper it names is not run"},
            std::string(kRefused) +
                "/opt/w/quorvale-build-tree-helper: writable by others (mode 0666); the helper it names is not run\n"},
        Row{"HelperWithoutItsRawSocket",
            EPROTONOSUPPORT,
            {HELPER("helper_says_no_socket"), ""},
            std::string(kRefused) + HELPER("helper_says_no_socket") +
                ": could not open a raw ICMP socket (it needs cap_net_raw=p)\n"},
        Row{"HelperThatDoesNotStartAsOne",
            EACCES,
            {HELPER("helper_exits_at_once"), ""},
            std::string(kRefused) + HELPER("helper_exits_at_once") + ": did not start as a helper should\n"},
        // A shortage would meet the helper too: no handle, and no talk of
        // ping_group_range.
        Row{"ShortageOfDescriptorsSaysNothing", EMFILE, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
