// SPDX-License-Identifier: MIT
// A probe to a host that never answers, while SIGALRM arrives every 2 ms,
// still ends at its time-out: an interrupted wait must resume with the time
// that remains, not start over (too late) nor give up (too early). Run with
// and without SA_RESTART, which changes how reads (not polls) resume.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <string>
#include <tuple>

#include "tests/hostile/probe_harness.h"
#include "tests/support/netns.h"

namespace hostile {
namespace {

std::atomic<int> g_signalsSeen{0};

void CountSignal(int) { g_signalsSeen.fetch_add(1, std::memory_order_relaxed); }

// Installs the handler and a 2 ms interval timer; undoes both when destroyed.
class SignalEvery2Ms {
public:
    explicit SignalEvery2Ms(bool restart) {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        action.sa_flags = restart ? SA_RESTART : 0;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous_);
        itimerval every{{0, 2000}, {0, 2000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~SignalEvery2Ms() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous_, nullptr);
    }
    SignalEvery2Ms(const SignalEvery2Ms&) = delete;
    SignalEvery2Ms& operator=(const SignalEvery2Ms&) = delete;

private:
    struct sigaction previous_ {};
};

class SignalDuringProbeTest : public ::testing::TestWithParam<std::tuple<SocketKind, bool>> {
protected:
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        // The kernel answers no echo here, so 127.0.0.1 is a quiet host.
        ASSERT_EQ(EnterTestNamespace(std::get<0>(GetParam()), /*kernelAnswersEcho=*/false), "");
    }
};

TEST_P(SignalDuringProbeTest, StillEndsAtTheTimeOut) {
    const auto& [kind, restart] = GetParam();
    g_signalsSeen = 0;
    TimedProbe probe;
    {
        const SignalEvery2Ms signals(restart);
        probe = Probe(u"127.0.0.1");
    }
    EXPECT_EQ(probe.status, 11010);
    EXPECT_EQ(SocketKindUsed(probe.reply), kind);
    EXPECT_GE(probe.elapsed.count(), 1000.0) << "ended early";
    // A wait that started its second afresh after a signal would run on for
    // as long as the signals come; the slack is for a busy machine, where
    // 500 signals a second cost the probe tens of milliseconds.
    EXPECT_LE(probe.elapsed.count(), 1200.0) << "ran past its deadline";
    // About 500 are due in one second; a few hundred show they kept coming.
    EXPECT_GE(g_signalsSeen.load(), 200);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SignalDuringProbeTest,
                         ::testing::Combine(::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(NameOf(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_WithRestart" : "_WithoutRestart");
                         });

}  // namespace
}  // namespace hostile
