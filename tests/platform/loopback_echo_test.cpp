// SPDX-License-Identifier: MIT
// The real platform layer against the loopback interface of a private
// network namespace, once with each socket kind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "echo_probe/module1.h"
#include "platform/icmp_api.h"
#include "platform/ip_status.h"
#include "platform/linux/echo_engine.h"
#include "platform/linux/helper/helper_protocol.h"
#include "platform/linux/reply_details.h"
#include "tests/support/helper_places_override.h"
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

// The rows that need the helper run the build tree's, the one beside its
// window.
const test_support::ScopedHelperPlaces buildTreesHelper{test_support::kBuildTreesPlaces};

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

// --- The largest echo each way can carry -------------------------------

enum class Way {
    DatagramSocket,  // the window's own socket, through the engine
    RawSocket,       // the helper's socket kind, through the engine
    Helper,          // the window's handle when only the helper can probe
};

struct LargestCase {
    const char* name;
    Way way;
    std::size_t payload;
};

void PrintTo(const LargestCase& c, std::ostream* out) { *out << c.name; }

// An IPv4 datagram of 65535 bytes: its 20-byte header, the 8-byte ICMP
// header and this much data; through the helper, the most its requests
// may carry. Written out, so that a smaller receive buffer or limit fails.
constexpr std::size_t kLargestIpv4Payload = 65535 - 20 - 8;
constexpr std::size_t kLargestHelperPayload = 1472;
static_assert(kLargestHelperPayload == platform::helper_protocol::kMaxPayload);

class LargestEcho : public ::testing::TestWithParam<LargestCase> {
protected:
    static void SetUpTestSuite() {
        if (test_support::WhyNoNamespaces().empty()) namespaceError_ = test_support::EnterPrivateNetworkNamespace();
    }
    void SetUp() override {
        QUORVALE_REQUIRE_PRIVATE_NETNS();
        ASSERT_EQ(namespaceError_, "");
        ASSERT_TRUE(test_support::AllowDatagramIcmp(GetParam().way != Way::Helper));
    }

    // One echo of payload to 127.0.0.1 the case's way; gives the reply count.
    std::uint32_t Echo(const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>& area) const {
        const auto size = static_cast<std::uint16_t>(payload.size());
        const auto areaSize = static_cast<std::uint32_t>(area.size());
        if (GetParam().way == Way::Helper) {
            platform::IcmpHandle handle = platform::IcmpCreateFile();
            if (handle == nullptr) return 0;
            const std::uint32_t replies = platform::IcmpSendEcho(handle, Address("127.0.0.1"), payload.data(), size,
                                                                 nullptr, area.data(), areaSize, 1000);
            platform::IcmpCloseHandle(handle);
            return replies;
        }
        const bool raw = GetParam().way == Way::RawSocket;
        const platform::engine::EchoSocket socket{
            raw ? platform::engine::OpenRawSocket() : platform::engine::OpenDatagramSocket().fd,
            raw ? SocketKind::Raw : SocketKind::Datagram};
        if (socket.fd.get() < 0) return 0;
        return platform::engine::EchoOnSocket(socket, Address("127.0.0.1"), payload.data(), size, nullptr, area.data(),
                                              areaSize, 1000);
    }
    static inline std::string namespaceError_;
};

TEST_P(LargestEcho, ComesBackWhole) {
    std::vector<std::uint8_t> payload(GetParam().payload);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The smallest area such a request may be given: the record, an ICMP
    // error header's 8 bytes and the payload.
    std::vector<std::uint8_t> area(kData + 8 + payload.size());
    ASSERT_EQ(Echo(payload, area), 1u) << "status " << platform::DecodeReplyRecord(area).Status;
    const platform::ReplyDetails details =
        platform::DecodeReplyDetails(platform::DecodeReplyRecord(area).FurtherReplyFields);
    EXPECT_EQ(details.DataSize, payload.size());
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), area.begin() + kData)) << "the echoed data differs";
}

INSTANTIATE_TEST_SUITE_P(Ways, LargestEcho,
                         ::testing::Values(LargestCase{"DatagramSocket", Way::DatagramSocket, kLargestIpv4Payload},
                                           LargestCase{"RawSocket", Way::RawSocket, kLargestIpv4Payload},
                                           LargestCase{"Helper", Way::Helper, kLargestHelperPayload}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
