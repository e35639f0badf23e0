// SPDX-License-Identifier: MIT
// The window's end of the helper against stand-ins that break the protocol
// or lie in their answers: every failure gives a defined status (never
// Success), nothing is written past the reply size, no wait outlasts the
// time-out plus the answer slack, and after the handle is closed no child
// process and no descriptor is left. The helper starts with an empty
// environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "platform/ip_status.h"
#include "platform/linux/helper/helper_client.h"
#include "tests/support/process_resources.h"
#include "tests/support/system_calls_override.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::helper::Connection;
namespace at = platform::reply_layout;

constexpr std::uint32_t kTimeoutMs = 300;
constexpr std::uint32_t kReplySize = 280;
constexpr char kPayload[] = {'h', 'e', 'l', 'l', 'o'};
const std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 as it lies in memory on x86

// The caller's reply area, kReplySize bytes announced, with guard bytes
// past it that nothing may touch.
constexpr std::size_t kGuardSize = 64;
constexpr std::uint8_t kGuardByte = 0xA5;
using Area = std::array<std::uint8_t, kReplySize + kGuardSize>;

Area GuardedArea() {
    Area area{};
    area.fill(kGuardByte);
    return area;
}

bool GuardIntact(const Area& area) {
    return std::all_of(area.begin() + kReplySize, area.end(), [](std::uint8_t b) { return b == kGuardByte; });
}

std::int32_t StatusOf(const Area& area) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{area[at::kStatus + i]} << (8 * i);
    return static_cast<std::int32_t>(value);
}

bool IsGone(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

struct Case {
    const char* name;
    const char* program;
    bool starts;          // IcmpCreateFile would give a handle
    std::int32_t status;  // what the probe reports
    double latestMs;      // when the probe must have ended
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr double kPromptMs = 100;
// The 300 ms time-out, the 20 ms an answer may take past it, and 15 ms for
// the test's own scheduling: written out, so that a wider slack fails.
constexpr double kHangEndsByMs = 335;

#define HELPER(name) QUORVALE_MISBEHAVING_HELPER_DIR "/" name

const Case kCases[] = {
    {"ExitsBeforeReady", HELPER("helper_exits_at_once"), false, 0, 0},
    {"CannotOpenItsSocket", HELPER("helper_says_no_socket"), false, 0, 0},
    {"MissingProgram", HELPER("no-such-helper"), false, 0, 0},
    {"DiesMidProbe", HELPER("helper_dies_mid_probe"), true, 11050, kPromptMs},
    {"Hangs", HELPER("helper_hangs"), true, 11050, kHangEndsByMs},
    {"AnswersGarbage", HELPER("helper_answers_garbage"), true, 11050, kPromptMs},
    {"ForgesSuccessWithOtherData", HELPER("helper_forges_success"), true, 11050, kPromptMs},
    {"SuccessHoldsLessDataThanItAnnounces", HELPER("helper_sends_short_success"), true, 11050, kPromptMs},
    {"FailureCountedAsAReply", HELPER("helper_counts_a_failure_as_reply"), true, 11050, kPromptMs},
    {"SuccessCountedAsNoReply", HELPER("helper_counts_success_as_none"), true, 11050, kPromptMs},
    {"RecordLargerThanTheAreaAskedFor", HELPER("helper_sends_oversized_record"), true, 11050, kPromptMs},
    {"SuccessEndingAtThePayloadAnnouncesMore", HELPER("helper_announces_more_than_it_holds"), true, 11050, kPromptMs},
    {"EchoesOurDataIsSuccess", HELPER("helper_echoes"), true, 0, kPromptMs},
};

class MisbehavingHelper : public ::testing::TestWithParam<Case> {};

TEST_P(MisbehavingHelper, GivesADefinedStatusInTimeAndLeavesNothing) {
    const Case& c = GetParam();
    const test_support::ResourceSnapshot before = test_support::ResourceSnapshot::Now();
    Connection connection;
    const bool started = platform::helper::Start(c.program, connection);
    ASSERT_EQ(started, c.starts);
    if (!started) {
        EXPECT_EQ(connection.fd.get(), -1);
        EXPECT_EQ(connection.pid, -1);
    } else {
        const pid_t pid = connection.pid;
        Area area = GuardedArea();
        const auto start = Clock::now();
        const std::uint32_t replies = platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr,
                                                             area.data(), kReplySize, kTimeoutMs);
        const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
        EXPECT_EQ(StatusOf(area), c.status);
        EXPECT_EQ(replies, c.status == 0 ? 1u : 0u);
        EXPECT_LE(elapsed.count(), c.latestMs);
        EXPECT_TRUE(GuardIntact(area)) << "written past the reply size";
        if (c.status != 0) {
            // A broken connection fails the next request at once.
            Area again = GuardedArea();
            const auto secondStart = Clock::now();
            EXPECT_EQ(platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr, again.data(),
                                             kReplySize, kTimeoutMs),
                      0u);
            EXPECT_EQ(StatusOf(again), 11050);
            const std::chrono::duration<double, std::milli> secondElapsed = Clock::now() - secondStart;
            EXPECT_LT(secondElapsed.count(), kPromptMs);
            EXPECT_TRUE(GuardIntact(again));
        }
        platform::helper::Stop(connection);
        EXPECT_TRUE(IsGone(pid)) << "the helper was not reaped";
    }
    EXPECT_EQ(test_support::GrowthSince(before), "");
}

INSTANTIATE_TEST_SUITE_P(Helpers, MisbehavingHelper, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A helper that would answer well, copied into a folder its group may
// write: it is not started, and the reason names the folder.
TEST(HelperClient, DoesNotStartAHelperInAFolderOthersCanChange) {
    namespace fs = std::filesystem;
    std::string pattern = QUORVALE_MISBEHAVING_HELPER_DIR "/qv-shared-folder.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    fs::copy_file(HELPER("helper_echoes"), folder / "helper_echoes");
    fs::permissions(folder, fs::perms(0755));
    const std::string program = (folder / "helper_echoes").string();
    Connection connection;
    ASSERT_TRUE(platform::helper::Start(program, connection)) << "the copy must start from a folder only we can write";
    platform::helper::Stop(connection);

    fs::permissions(folder, fs::perms(0775));
    std::string problem;
    EXPECT_FALSE(platform::helper::Start(program, connection, &problem));
    EXPECT_EQ(connection.pid, -1);
    EXPECT_EQ(problem, folder.string() + ": writable by its group (mode 0775); the helper is not run");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A process's environment as it was handed to it; nullopt when /proc
// would not show it.
std::optional<std::string> EnvironmentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file.is_open()) return std::nullopt;
    std::string environment{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return environment;
}

// The helper holds a privilege, so the window hands it nothing of its own
// environment (no LD_*, no locale, no path): read from /proc while the
// helper waits for its first request. The variable set here makes sure
// there is something to inherit, whatever environment the test runs in.
TEST(HelperClient, StartsTheHelperWithAnEmptyEnvironment) {
    ASSERT_EQ(setenv("QUORVALE_TEST_INHERITED", "visible", 1), 0);
    Connection connection;
    ASSERT_TRUE(platform::helper::Start(HELPER("helper_echoes"), connection));
    const std::optional<std::string> environment = EnvironmentOf(connection.pid);
    platform::helper::Stop(connection);
    unsetenv("QUORVALE_TEST_INHERITED");
    ASSERT_TRUE(environment.has_value()) << "the helper's environment could not be read";
    // Counted, not printed: a test log is no place for an environment.
    EXPECT_TRUE(environment->empty()) << "the helper inherited "
                                      << std::count(environment->begin(), environment->end(), '\0') << " variables";
}

TEST(HelperClient, AreaTooSmallForAStatusIsLeftUntouched) {
    Connection connection;
    ASSERT_TRUE(platform::helper::Start(HELPER("helper_echoes"), connection));
    std::array<std::uint8_t, 7> area{};
    area.fill(0xAB);
    EXPECT_EQ(platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr, area.data(),
                                     area.size(), kTimeoutMs),
              0u);
    for (const std::uint8_t byte : area) EXPECT_EQ(byte, 0xAB);
    platform::helper::Stop(connection);
}

// The helper sets no IP options, so a request for them is answered here,
// as Bad Option, and never reaches it: a stand-in helper that echoes
// every request would report a reply.
TEST(HelperClient, RequestOptionsAreRefusedWithoutAskingTheHelper) {
    Connection connection;
    ASSERT_TRUE(platform::helper::Start(HELPER("helper_echoes"), connection));
    const platform::IpOptionInformation options{64, 0};
    Area area = GuardedArea();
    EXPECT_EQ(platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, &options, area.data(),
                                     kReplySize, kTimeoutMs),
              0u);
    EXPECT_EQ(StatusOf(area), 11007);
    Area plain = GuardedArea();
    EXPECT_EQ(platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr, plain.data(),
                                     kReplySize, kTimeoutMs),
              1u)
        << "the connection still serves a request without options";
    platform::helper::Stop(connection);
}

// The connection's own calls made to fail through the table of system
// calls: a request that cannot be sent, or an answer that cannot be waited
// for or read, is a General Failure that breaks the connection; a call
// interrupted by a signal is made again. Each stand-in fails only the
// first time it is called, so a retry would find the real call.
int failuresLeft = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
int failWith = 0;      // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool FailsThisTime() {
    if (failuresLeft == 0) return false;
    --failuresLeft;
    errno = failWith;
    return true;
}

ssize_t FailingSend(int fd, const void* data, size_t size, int flags) {
    return FailsThisTime() ? -1 : platform::RealSystemCalls().send(fd, data, size, flags);
}
ssize_t FailingRecv(int fd, void* data, size_t size, int flags) {
    return FailsThisTime() ? -1 : platform::RealSystemCalls().recv(fd, data, size, flags);
}
int FailingPpoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    return FailsThisTime() ? -1 : platform::RealSystemCalls().ppoll(fds, count, timeout, mask);
}

// The first read finds nothing yet, however fast the helper answered, so
// that the wait for the answer (ppoll) is sure to come.
bool firstRead = true;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
ssize_t NothingYetThenRecv(int fd, void* data, size_t size, int flags) {
    if (std::exchange(firstRead, false)) {
        errno = EAGAIN;
        return -1;
    }
    return platform::RealSystemCalls().recv(fd, data, size, flags);
}

struct CallFault {
    const char* name;
    platform::SystemCalls calls;
    int error;
    std::int32_t status;  // what the probe reports
};

platform::SystemCalls With(ssize_t (*send)(int, const void*, size_t, int), ssize_t (*recv)(int, void*, size_t, int),
                           int (*ppoll)(pollfd*, nfds_t, const timespec*, const sigset_t*)) {
    platform::SystemCalls calls = platform::RealSystemCalls();
    if (send != nullptr) calls.send = send;
    if (recv != nullptr) calls.recv = recv;
    if (ppoll != nullptr) calls.ppoll = ppoll;
    return calls;
}

TEST(HelperClient, AConnectionCallThatFailsIsAGeneralFailureAndOneInterruptedIsMadeAgain) {
    const CallFault faults[] = {
        {"send refused", With(FailingSend, nullptr, nullptr), EPIPE, 11050},
        {"recv fails", With(nullptr, FailingRecv, nullptr), EIO, 11050},
        {"recv interrupted", With(nullptr, FailingRecv, nullptr), EINTR, 0},
        {"ppoll fails", With(nullptr, NothingYetThenRecv, FailingPpoll), ENOMEM, 11050},
        {"ppoll interrupted", With(nullptr, NothingYetThenRecv, FailingPpoll), EINTR, 0},
    };
    for (const CallFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        Connection connection;
        ASSERT_TRUE(platform::helper::Start(HELPER("helper_echoes"), connection));
        Area area = GuardedArea();
        {
            const test_support::ScopedSystemCalls scoped(fault.calls);
            failuresLeft = 1;
            failWith = fault.error;
            firstRead = true;
            EXPECT_EQ(platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr, area.data(),
                                             kReplySize, kTimeoutMs),
                      fault.status == 0 ? 1u : 0u);
            EXPECT_EQ(failuresLeft, 0) << "the call was not made through the table";
            failuresLeft = 0;
        }
        EXPECT_EQ(StatusOf(area), fault.status);
        EXPECT_EQ(connection.broken, fault.status != 0);
        platform::helper::Stop(connection);
    }
}

}  // namespace

// A connection handed on by a move leaves nothing behind in the one it
// came from: Stop on that one neither closes our end nor signals the PID,
// which, once the new owner has reaped the helper, may already name another
// process. The new owner still ends and reaps the helper.
TEST(HelperClient, AMovedConnectionHasOneOwner) {
    Connection first;
    ASSERT_TRUE(platform::helper::Start(HELPER("helper_echoes"), first));
    const pid_t pid = first.pid;
    const int fd = first.fd.get();

    Connection second(std::move(first));
    // What a move leaves behind is the point here.
    EXPECT_EQ(first.fd.get(), -1);
    EXPECT_EQ(first.pid, -1);
    EXPECT_EQ(second.pid, pid);
    EXPECT_EQ(second.fd.get(), fd);

    Connection third;
    third = std::move(second);
    EXPECT_EQ(second.pid, -1);
    platform::helper::Stop(second);
    platform::helper::Stop(first);
    EXPECT_GE(fcntl(fd, F_GETFD), 0) << "the moved-from connection closed the new owner's end";

    Area area = GuardedArea();
    EXPECT_EQ(platform::helper::Echo(third, kLoopback, kPayload, sizeof kPayload, nullptr, area.data(), kReplySize,
                                     kTimeoutMs),
              1u);
    platform::helper::Stop(third);
    EXPECT_TRUE(IsGone(pid)) << "the new owner did not reap the helper";
}
