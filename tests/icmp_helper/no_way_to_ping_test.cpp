// SPDX-License-Identifier: MIT
// What the window's stderr says when the kernel refuses its datagram ICMP
// socket and no helper can take over: one line, once per start however
// many clicks follow, naming the reason. Each row runs three clicks' worth
// of handles in a child process of its own (a death test), since the line
// is said once in the life of a process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/icmp_api.h"
#include "platform/linux/helper/helper_location.h"
#include "platform/linux/system_calls.h"
#include "tests/support/helper_places_override.h"
#include "tests/support/system_calls_override.h"

namespace {

int refusal = EACCES;        // what socket() fails with in the running row
std::string packagedHelper;  // the running row's; no program to look beside

int RefusedSocket(int, int, int) {
    errno = refusal;
    return -1;
}

// The places in place of the real ones: only the row's packaged helper.
std::string NoProgram() { return {}; }
std::string RowsPackagedHelper() { return packagedHelper; }
const platform::helper::HelperPlaces kRowsPlaces{NoProgram, RowsPackagedHelper};

constexpr char kRefused[] =
    "quorvale: cannot ping: the kernel refuses this user a datagram ICMP socket (net.ipv4.ping_group_range), and ";

// A row's helper that the child makes as a program in /tmp, a folder
// everyone may write, which the ownership rules refuse as a file's own.
constexpr char kOpenFolder[] = "/tmp";
constexpr char kOpenHelper[] = "in /tmp";

// The row's helper: a program the child makes in kOpenFolder, or the path
// as it is. Gives "" where it cannot make one.
std::string MakeRowsHelper(const std::string& helper) {
    if (helper != kOpenHelper) return helper;
    std::string path = std::string(kOpenFolder) + "/qv-no-way-to-ping.XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0 || fchmod(fd, 0755) != 0) return {};
    close(fd);
    return path;
}

#define HELPER(name) QUORVALE_MISBEHAVING_HELPER_DIR "/" name

struct Row {
    const char* name;
    int socketErrno;
    std::string packagedHelper;  // "": none
    std::string stderrText;      // all the child writes there
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class NoWayToPing : public ::testing::TestWithParam<Row> {};

TEST_P(NoWayToPing, SaysWhyOncePerStart) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const Row& row = GetParam();
    EXPECT_EXIT(
        {
            refusal = row.socketErrno;
            packagedHelper = MakeRowsHelper(row.packagedHelper);
            if (!row.packagedHelper.empty() && packagedHelper.empty()) std::_Exit(4);
            platform::SystemCalls calls = platform::RealSystemCalls();
            calls.socket = RefusedSocket;
            const test_support::ScopedSystemCalls scoped(calls);
            const test_support::ScopedHelperPlaces rowsPlaces(kRowsPlaces);
            for (int click = 0; click < 3; ++click) {
                if (platform::IcmpCreateFile() != nullptr) std::_Exit(3);
            }
            if (row.packagedHelper == kOpenHelper) unlink(packagedHelper.c_str());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq(row.stderrText));
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, NoWayToPing,
    ::testing::Values(
        Row{"NoHelperFound", EACCES, {}, std::string(kRefused) + "no quorvale-icmp-helper was found\n"},
        // A program everyone may replace: the shell in a folder of /tmp's
        // kind, writable by everyone, made by the test's main.
        Row{"HelperRefusedByTheOwnershipRules", EACCES, kOpenHelper,
            std::string(kRefused) + kOpenFolder + ": writable by others (mode 1777); the helper is not run\n"},
        Row{"HelperWithoutItsRawSocket", EPROTONOSUPPORT, HELPER("helper_says_no_socket"),
            std::string(kRefused) + HELPER("helper_says_no_socket") +
                ": could not open a raw ICMP socket (it needs cap_net_raw=p)\n"},
        Row{"HelperThatDoesNotStartAsOne", EACCES, HELPER("helper_exits_at_once"),
            std::string(kRefused) + HELPER("helper_exits_at_once") + ": did not start as a helper should\n"},
        // A shortage would meet the helper too: no handle, and no talk of
        // ping_group_range.
        Row{"ShortageOfDescriptorsSaysNothing", EMFILE, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
