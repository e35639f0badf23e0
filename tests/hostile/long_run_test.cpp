// 10,000 probes in a row to 127.0.0.1, each opening and closing its own
// handle: every one a success, and the process's open descriptors and
// resident memory the same at the end as after the first hundred.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/hostile/probe_harness.h"
#include "tests/support/netns.h"

namespace hostile {
namespace {

constexpr int kProbes = 10000;
constexpr int kWarmUp = 100;
// Allocator noise stays well below this; a leak of even one small block per
// probe over 9,900 probes goes above it.
constexpr long kResidentSlackBytes = 128 * 1024;

std::set<std::string> OpenDescriptors() {
    std::set<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        descriptors.insert(entry.path().filename().string() + " -> " +
                           std::filesystem::read_symlink(entry.path(), ignored).string());
    }
    return descriptors;
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

class LongRunTest : public ::testing::TestWithParam<SocketKind> {
protected:
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(EnterTestNamespace(GetParam(), /*kernelAnswersEcho=*/true), "");
    }
};

TEST_P(LongRunTest, TenThousandProbesLeakNothing) {
    int failures = 0;
    std::set<std::string> descriptorsAfterWarmUp;
    long residentAfterWarmUp = 0;
    for (int i = 0; i < kProbes; ++i) {
        const TimedProbe probe = Probe(u"127.0.0.1");
        if (probe.status != 0 || SocketKindUsed(probe.reply) != ExpectedKindByte(GetParam())) {
            if (++failures <= 5) ADD_FAILURE() << "probe " << i << " ended with status " << probe.status;
        }
        if (i + 1 == kWarmUp) {
            descriptorsAfterWarmUp = OpenDescriptors();
            residentAfterWarmUp = ResidentBytes();
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(OpenDescriptors(), descriptorsAfterWarmUp);
    if (UnderAddressSanitizer()) {
        // ASan keeps freed memory in quarantine, so resident memory grows
        // by design; LeakSanitizer checks for leaks at exit instead.
        return;
    }
    EXPECT_LE(ResidentBytes() - residentAfterWarmUp, kResidentSlackBytes)
        << "resident memory after " << kWarmUp << " probes: " << residentAfterWarmUp;
}

INSTANTIATE_TEST_SUITE_P(Kinds, LongRunTest, ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace hostile
