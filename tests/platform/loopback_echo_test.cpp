// SPDX-License-Identifier: MIT
// The real platform layer against the loopback interface of a private
// network namespace, once with each socket kind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <array>
#include <chrono>
#include <string>

#include "echo_probe/module1.h"
#include "platform/icmp_api.h"
#include "platform/ip_status.h"
#include "platform/reply_record.h"
#include "tests/support/netns.h"

namespace {

using platform::SocketKind;
using platform::reply_layout::kData;

// A reply area as the probe lends it to the echo routine.
using ReplyArea = std::array<std::uint8_t, sizeof(Module1::EchoReplyArea)>;

std::uint32_t Address(const char* dotted) { return ::inet_addr(dotted); }

platform::ReplyRecord RecordIn(const ReplyArea& area) { return platform::DecodeReplyRecord(area); }

platform::ReplyDetails DetailsIn(const ReplyArea& area) {
    return platform::DecodeReplyDetails(RecordIn(area).FurtherReplyFields);
}

class LoopbackEcho : public ::testing::TestWithParam<SocketKind> {
protected:
    static void SetUpTestSuite() {
        if (test_support::WhyNoNamespaces().empty()) namespaceError_ = test_support::EnterPrivateNetworkNamespace();
    }
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(namespaceError_, "");
        ASSERT_TRUE(test_support::AllowDatagramIcmp(GetParam() == SocketKind::Datagram));
    }
    static inline std::string namespaceError_;
};

TEST_P(LoopbackEcho, OpensTheExpectedSocketKind) {
    ReplyArea area{};
    platform::IcmpHandle handle = platform::IcmpCreateFile();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(platform::IcmpSendEcho(handle, Address("127.0.0.1"), Module1::kPayload, Module1::kRequestSize, nullptr,
                                     area.data(), Module1::kReplySize, Module1::kTimeoutMs),
              1u);
    EXPECT_EQ(DetailsIn(area).Kind, GetParam());
    EXPECT_TRUE(platform::IcmpCloseHandle(handle));
}

TEST_P(LoopbackEcho, ReplyCarriesOurDataAndAddress) {
    ReplyArea area{};
    platform::IcmpHandle handle = platform::IcmpCreateFile();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(platform::IcmpSendEcho(handle, Address("127.0.0.1"), Module1::kPayload, Module1::kRequestSize, nullptr,
                                     area.data(), Module1::kReplySize, Module1::kTimeoutMs),
              1u);
    platform::IcmpCloseHandle(handle);
    EXPECT_EQ(RecordIn(area).Address, Address("127.0.0.1"));
    EXPECT_EQ(RecordIn(area).Status, 0);
    EXPECT_LT(RecordIn(area).RoundTripTime, 50);
    EXPECT_EQ(DetailsIn(area).DataSize, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data() + kData), 5), "hello");
    EXPECT_EQ(area[kData + 5], 0) << "nothing written past the echoed data";
    EXPECT_EQ(area[281], 0);
}

TEST_P(LoopbackEcho, PingAddressSucceedsWithHelloInReplyText) {
    std::u16string address = u"127.0.0.1";
    Module1::EchoReply reply{};
    ASSERT_TRUE(Module1::StartSockets());
    EXPECT_EQ(Module1::PingAddress(address, reply), 0);
    Module1::StopSockets();
    EXPECT_EQ(reply.Status, 0);
    EXPECT_EQ(std::u16string(reply.ReplyText.data(), 5), u"hello");
    EXPECT_EQ(reply.ReplyText[5], u'\0');
    EXPECT_GE(reply.RoundTripTime, 0);
}

// In a namespace with only loopback, anything outside 127/8 has no route:
// the send fails at once and the probe says so instead of waiting.
TEST_P(LoopbackEcho, NoRouteEndsAtOnceAsNetUnreachable) {
    std::u16string address = u"192.0.2.1";
    Module1::EchoReply reply{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Module1::PingAddress(address, reply), platform::ip_status::kDestNetUnreachable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// Multicast and the reserved 240/4 block are no single host: refused
// before anything is sent.
TEST_P(LoopbackEcho, UnpingableDestinationsAreRefusedWithoutWaiting) {
    for (const char16_t* text : {u"224.0.0.1", u"239.255.255.250", u"240.0.0.1"}) {
        SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
        std::u16string address = text;
        Module1::EchoReply reply{};
        EXPECT_EQ(Module1::PingAddress(address, reply), platform::ip_status::kBadDestination);
    }
}

TEST_P(LoopbackEcho, ReplyAreaTooSmallIsBufferTooSmall) {
    ReplyArea area{};
    area.fill(0xAB);
    platform::IcmpHandle handle = platform::IcmpCreateFile();
    ASSERT_NE(handle, nullptr);
    // One byte short of the 32-byte record, an 8-byte ICMP error header and
    // the 5 bytes of "hello".
    constexpr std::uint32_t kTooSmall = 32 + 8 + 5 - 1;
    EXPECT_EQ(platform::IcmpSendEcho(handle, Address("127.0.0.1"), Module1::kPayload, Module1::kRequestSize, nullptr,
                                     area.data(), kTooSmall, Module1::kTimeoutMs),
              0u);
    platform::IcmpCloseHandle(handle);
    EXPECT_EQ(RecordIn(area).Status, platform::ip_status::kBufferTooSmall);
    EXPECT_EQ(area[kTooSmall], 0xAB) << "written past the reply size";
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count;
}

TEST_P(LoopbackEcho, EachProbeOpensAndClosesItsOwnSocket) {
    const int before = OpenDescriptors();
    for (int i = 0; i < 20; ++i) {
        std::u16string address = u"127.0.0.1";
        Module1::EchoReply reply{};
        ASSERT_EQ(Module1::PingAddress(address, reply), 0) << "probe " << i;
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

std::string KindName(const ::testing::TestParamInfo<SocketKind>& info) {
    return info.param == SocketKind::Datagram ? "Datagram" : "Raw";
}

INSTANTIATE_TEST_SUITE_P(SocketKinds, LoopbackEcho, ::testing::Values(SocketKind::Datagram, SocketKind::Raw), KindName);

}  // namespace
