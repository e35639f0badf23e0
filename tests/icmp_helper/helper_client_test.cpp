// SPDX-License-Identifier: MIT
// The window's end of the helper against stand-ins that break the protocol:
// every failure gives a defined status (never Success), no wait outlasts
// the time-out plus the answer slack, and after the handle is closed no
// child process and no descriptor is left.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/ip_status.h"
#include "platform/linux/helper_client.h"
#include "tests/support/process_resources.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::helper::Connection;
namespace at = platform::reply_layout;

constexpr std::uint32_t kTimeoutMs = 300;
constexpr char kPayload[] = {'h', 'e', 'l', 'l', 'o'};
const std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 as it lies in memory on x86

std::int32_t StatusOf(const std::array<std::uint8_t, 284>& area) {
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

constexpr double kPromptMs = 100;
constexpr double kPastDeadlineMs = kTimeoutMs + platform::helper::kAnswerSlack.count() + 15;

const Case kCases[] = {
    {"ExitsBeforeReady", QUORVALE_MISBEHAVING_HELPER_DIR "/helper_exits_at_once", false, 0, 0},
    {"CannotOpenItsSocket", QUORVALE_MISBEHAVING_HELPER_DIR "/helper_says_no_socket", false, 0, 0},
    {"MissingProgram", QUORVALE_MISBEHAVING_HELPER_DIR "/no-such-helper", false, 0, 0},
    {"DiesMidProbe", QUORVALE_MISBEHAVING_HELPER_DIR "/helper_dies_mid_probe", true, 11050, kPromptMs},
    {"Hangs", QUORVALE_MISBEHAVING_HELPER_DIR "/helper_hangs", true, 11050, kPastDeadlineMs},
    {"AnswersGarbage", QUORVALE_MISBEHAVING_HELPER_DIR "/helper_answers_garbage", true, 11050, kPromptMs},
    {"ForgesSuccessWithOtherData", QUORVALE_MISBEHAVING_HELPER_DIR "/helper_forges_success", true, 11050, kPromptMs},
    {"EchoesOurDataIsSuccess", QUORVALE_MISBEHAVING_HELPER_DIR "/helper_echoes", true, 0, kPromptMs},
};

class MisbehavingHelper : public ::testing::TestWithParam<Case> {};

TEST_P(MisbehavingHelper, GivesADefinedStatusInTimeAndLeavesNothing) {
    const Case& c = GetParam();
    const test_support::ResourceSnapshot before = test_support::ResourceSnapshot::Now();
    Connection connection;
    const bool started = platform::helper::Start(c.program, connection);
    ASSERT_EQ(started, c.starts);
    if (!started) {
        EXPECT_EQ(connection.fd, -1);
        EXPECT_EQ(connection.pid, -1);
    } else {
        const pid_t pid = connection.pid;
        std::array<std::uint8_t, 284> area{};
        const auto start = Clock::now();
        const std::uint32_t replies = platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr,
                                                             area.data(), 280, kTimeoutMs);
        const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
        EXPECT_EQ(StatusOf(area), c.status);
        EXPECT_EQ(replies, c.status == 0 ? 1u : 0u);
        EXPECT_LE(elapsed.count(), c.latestMs);
        if (c.status != 0) {
            // A broken connection fails the next request at once.
            std::array<std::uint8_t, 284> again{};
            const auto secondStart = Clock::now();
            EXPECT_EQ(platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr, again.data(),
                                             280, kTimeoutMs),
                      0u);
            EXPECT_EQ(StatusOf(again), 11050);
            const std::chrono::duration<double, std::milli> secondElapsed = Clock::now() - secondStart;
            EXPECT_LT(secondElapsed.count(), kPromptMs);
        }
        platform::helper::Stop(connection);
        EXPECT_TRUE(IsGone(pid)) << "the helper was not reaped";
    }
    EXPECT_EQ(test_support::GrowthSince(before), "");
}

INSTANTIATE_TEST_SUITE_P(Helpers, MisbehavingHelper, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelperClient, AreaTooSmallForAStatusIsLeftUntouched) {
    Connection connection;
    ASSERT_TRUE(platform::helper::Start(QUORVALE_MISBEHAVING_HELPER_DIR "/helper_echoes", connection));
    std::array<std::uint8_t, 7> area{};
    area.fill(0xAB);
    EXPECT_EQ(platform::helper::Echo(connection, kLoopback, kPayload, sizeof kPayload, nullptr, area.data(),
                                     area.size(), kTimeoutMs),
              0u);
    for (const std::uint8_t byte : area) EXPECT_EQ(byte, 0xAB);
    platform::helper::Stop(connection);
}

}  // namespace
