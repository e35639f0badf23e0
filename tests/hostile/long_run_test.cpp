// SPDX-License-Identifier: MIT
// 10,000 probes in a row to 127.0.0.1, each opening and closing its own
// handle: every one a success, and the process's open descriptors and
// resident memory the same at the end as after the first hundred.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/hostile/probe_harness.h"
#include "tests/support/netns.h"
#include "tests/support/process_resources.h"

namespace hostile {
namespace {

constexpr int kProbes = 10000;
constexpr int kWarmUp = 100;

class LongRunTest : public ::testing::TestWithParam<SocketKind> {
protected:
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(EnterTestNamespace(GetParam(), /*kernelAnswersEcho=*/true), "");
    }
};

TEST_P(LongRunTest, TenThousandProbesLeakNothing) {
    int failures = 0;
    test_support::ResourceSnapshot afterWarmUp;
    for (int i = 0; i < kProbes; ++i) {
        const TimedProbe probe = Probe(u"127.0.0.1");
        if (probe.status != 0 || SocketKindUsed(probe.reply) != GetParam()) {
            if (++failures <= 5) ADD_FAILURE() << "probe " << i << " ended with status " << probe.status;
        }
        if (i + 1 == kWarmUp) afterWarmUp = test_support::ResourceSnapshot::Now();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(test_support::GrowthSince(afterWarmUp), "") << "after " << kWarmUp << " probes and at the end";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongRunTest, ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace hostile
