// SPDX-License-Identifier: MIT
// The owned descriptor closes through the system-call table, once, and
// only what it still holds. The table here records closes instead of
// making them, so the numbers need not be open descriptors.
#include "platform/linux/descriptor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/linux/system_calls.h"
#include "tests/support/system_calls_override.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<int> closed;
int refusedFd = -1;  // the number whose close fails with EIO

int RecordedClose(int fd) {
    closed.push_back(fd);
    if (fd != refusedFd) return 0;
    errno = EIO;
    return -1;
}

platform::SystemCalls RecordingTable() {
    platform::SystemCalls calls = platform::RealSystemCalls();
    calls.close = RecordedClose;
    return calls;
}

class OwnedDescriptor : public ::testing::Test {
protected:
    OwnedDescriptor() {
        closed.clear();
        refusedFd = -1;
    }

    const platform::SystemCalls table_ = RecordingTable();
    const test_support::ScopedSystemCalls scoped_{table_};
};

TEST_F(OwnedDescriptor, ClosesWhatItHoldsWhenItGoes) {
    { const platform::Descriptor held(1001); }
    { const platform::Descriptor none; }
    EXPECT_THAT(closed, ElementsAre(1001));
}

TEST_F(OwnedDescriptor, ResetClosesTheOldOneAndKeepsTheNew) {
    {
        platform::Descriptor held(1001);
        held.reset(1002);
        EXPECT_THAT(closed, ElementsAre(1001));
        EXPECT_EQ(held.get(), 1002);
    }
    EXPECT_THAT(closed, ElementsAre(1001, 1002));
}

TEST_F(OwnedDescriptor, AMovedOrReleasedDescriptorIsClosedOnceOrNotAtAll) {
    {
        platform::Descriptor first(1001);
        platform::Descriptor second(std::move(first));
        platform::Descriptor third(1003);
        third = std::move(second);
        EXPECT_THAT(closed, ElementsAre(1003));
        platform::Descriptor released(1004);
        EXPECT_EQ(released.release(), 1004);
    }
    EXPECT_THAT(closed, ElementsAre(1003, 1001));
}

TEST_F(OwnedDescriptor, CloseSaysWhetherTheSystemClosedIt) {
    refusedFd = 1002;
    platform::Descriptor good(1001);
    platform::Descriptor bad(1002);
    platform::Descriptor none;
    EXPECT_TRUE(good.close());
    EXPECT_FALSE(bad.close());
    EXPECT_TRUE(none.close()) << "nothing held, nothing failed";
    EXPECT_EQ(bad.get(), -1) << "released even when the close failed";
    EXPECT_THAT(closed, ElementsAre(1001, 1002));
}

}  // namespace
