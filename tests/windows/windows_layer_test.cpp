// SPDX-License-Identifier: MIT
// The Windows platform layer against the system's own routines, under Wine
// in a private network namespace (tests/windows/run-in-namespace): loopback
// answers, 127.0.0.3 drops every echo request it gets.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>

#include "echo_probe/module1.h"
#include "platform/icmp_api.h"
#include "platform/ip_status.h"
#include "platform/winsock.h"
#include "win32_support/routine_binding.h"

namespace {

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order
constexpr std::uint32_t kQuiet = 0x0300007F;     // 127.0.0.3

std::uint32_t Little32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

class Sockets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Module1::StartSockets()); }
    void TearDown() override { Module1::StopSockets(); }
};

TEST_F(Sockets, InetAddrIsTheSystemsParser) {
    EXPECT_EQ(platform::inet_addr("127.0.0.1"), kLoopback);
    EXPECT_EQ(platform::inet_addr("255.255.255.255"), platform::kInaddrNone);
    EXPECT_EQ(platform::inet_addr("abc"), platform::kInaddrNone);
}

TEST_F(Sockets, LoopbackAnswersWithTheFiveBytesOfHello) {
    platform::IcmpHandle handle = platform::IcmpCreateFile();
    ASSERT_NE(handle, nullptr);
    std::array<std::uint8_t, 284> area{};
    const std::uint32_t replies = platform::IcmpSendEcho(handle, kLoopback, Module1::kPayload, Module1::kRequestSize,
                                                         nullptr, area.data(), Module1::kReplySize, 1000);
    EXPECT_TRUE(platform::IcmpCloseHandle(handle));
    EXPECT_EQ(replies, 1u);
    EXPECT_EQ(Little32(&area[0]), kLoopback) << "Address";
    EXPECT_EQ(Little32(&area[4]), 0u) << "Status";
    // The system's 32-bit record: DataSize at 12, the data pointer at 16, the
    // echoed data right after the 28-byte record.
    EXPECT_EQ(area[12] | area[13] << 8, 5);
    EXPECT_EQ(std::string(area.begin() + 28, area.begin() + 33), "hello");
    EXPECT_EQ(Little32(&area[16]), static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(area.data() + 28)));
    EXPECT_EQ(area[280], 0) << "nothing is written past the announced size";
}

TEST_F(Sockets, PingAddressReportsSuccess) {
    std::u16string address = u"127.0.0.1";
    Module1::EchoReply reply{};
    const std::int32_t status = Module1::PingAddress(address, reply);
    EXPECT_EQ(Module1::StatusText(status), u"Success!");
    EXPECT_GE(reply.RoundTripTime, 0);
    EXPECT_LT(reply.RoundTripTime, 1000);
}

TEST_F(Sockets, AQuietHostTimesOutAfterASecond) {
    std::u16string address = u"127.0.0.3";
    Module1::EchoReply reply{};
    const auto started = std::chrono::steady_clock::now();
    const std::int32_t status = Module1::PingAddress(address, reply);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(status, platform::ip_status::kRequestTimedOut);
    EXPECT_EQ(Module1::StatusText(status), u"Request Timed Out");
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

TEST_F(Sockets, TwoProbesOpenTwoHandles) {
    platform::IcmpHandle first = platform::IcmpCreateFile();
    platform::IcmpHandle second = platform::IcmpCreateFile();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(platform::IcmpCloseHandle(first));
    EXPECT_TRUE(platform::IcmpCloseHandle(second));
}

// What the system routine itself does when no answer comes, without our
// layer in between: printed for the record, checked where Windows
// documents it (0 replies, the reason in GetLastError()).
TEST_F(Sockets, TheSystemRoutineOnATimeOut) {
    using CreateRoutine = HANDLE(WINAPI*)();
    using SendRoutine = DWORD(WINAPI*)(HANDLE, ULONG, void*, WORD, void*, void*, DWORD, DWORD);
    using CloseRoutine = BOOL(WINAPI*)(HANDLE);
    const auto create = win32_support::Bind<CreateRoutine>(L"icmp.dll", "IcmpCreateFile");
    const auto send = win32_support::Bind<SendRoutine>(L"icmp.dll", "IcmpSendEcho");
    const auto close = win32_support::Bind<CloseRoutine>(L"icmp.dll", "IcmpCloseHandle");
    HANDLE handle = create();
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::array<std::uint8_t, 284> area{};
    std::array<char, 5> payload{'h', 'e', 'l', 'l', 'o'};
    SetLastError(0);
    const DWORD replies = send(handle, kQuiet, payload.data(), 5, nullptr, area.data(), 280, 1000);
    const DWORD error = GetLastError();
    close(handle);
    std::cout << "system IcmpSendEcho on a time-out: gives " << replies << ", GetLastError " << error
              << ", Status in the area " << Little32(&area[4]) << ", RoundTripTime " << Little32(&area[8]) << "\n";
    EXPECT_EQ(replies, 0u);
    EXPECT_EQ(error, static_cast<DWORD>(platform::ip_status::kRequestTimedOut));
}

// An area too small for the system's record: Windows refuses the request
// before writing anything (Wine gives error 87 and leaves the area as it
// was), so the layer's own write is the only one. Status must read General
// Failure where it fits, and nothing may land outside the area. The bytes
// around it start as 0xAA, so a missing write cannot pass for one that
// wrote zeros ("Success!").
TEST_F(Sockets, AnAreaTooSmallForTheRecordGetsGeneralFailureFromTheLayer) {
    constexpr std::uint8_t kUntouched = 0xAA;
    struct Row {
        const char* name;
        std::uint32_t replySize;
        bool statusFits;
    };
    for (const Row row : {Row{"no room", 0, false}, Row{"room for the Address only", 4, false},
                          Row{"room up to the Status", 8, true}, Row{"16 bytes", 16, true}}) {
        SCOPED_TRACE(row.name);
        platform::IcmpHandle handle = platform::IcmpCreateFile();
        ASSERT_NE(handle, nullptr);
        std::array<std::uint8_t, 64> area{};
        area.fill(kUntouched);
        const std::uint32_t replies = platform::IcmpSendEcho(
            handle, kLoopback, Module1::kPayload, Module1::kRequestSize, nullptr, area.data(), row.replySize, 1000);
        EXPECT_TRUE(platform::IcmpCloseHandle(handle));
        EXPECT_EQ(replies, 0u);
        std::array<std::uint8_t, 64> expected{};
        expected.fill(kUntouched);
        if (row.statusFits) {
            // 11050, little-endian, at the Status's offset.
            expected[4] = 0x2A;
            expected[5] = 0x2B;
            expected[6] = 0x00;
            expected[7] = 0x00;
        }
        for (std::size_t at = 0; at < area.size(); ++at) {
            EXPECT_EQ(area[at], expected[at]) << "byte " << at;
        }
    }
}

TEST(Layer, ARefusedStartUpIsNotFatal) {
    platform::WSAData data{};
    EXPECT_NE(platform::WSAStartup(0x0000, data), 0) << "version 0.0 is refused";
}

}  // namespace
