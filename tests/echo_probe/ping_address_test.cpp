// SPDX-License-Identifier: MIT
// The probe's calling sequence and values, against the fake platform layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <stdexcept>
#include <string>
#include <vector>

#include "echo_probe/module1.h"
#include "platform/ip_status.h"
#include "tests/fakes/fake_platform.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAre;

// Tests PingAddress and the socket start-up pair by scripting a fake platform layer, calling
// Module1, then reading back which routines ran, in what order and with what bytes. The script and
// record are globals inside the fake, so SetUp has to reset them or one test's calls would turn up
// in the next test's lists. A test changes the script before it calls Module1 and reads the record
// afterwards. Where the caller's reply must survive, it starts out marked rather than zeroed, so
// that a stray write shows.
class Probe : public ::testing::Test {
protected:
    void SetUp() override { fake_platform::Reset(); }
    fake_platform::Script& script() { return fake_platform::script(); }
    const fake_platform::Record& record() { return fake_platform::record(); }
};

// A reply whose every field holds something, to show what was not touched.
Module1::EchoReply MarkedReply() {
    Module1::EchoReply reply;
    reply.Address = 0x11223344;
    reply.Status = 777;
    reply.RoundTripTime = 42;
    reply.FurtherReplyFields.fill(0x5A);
    reply.ReplyText.fill(u'x');
    return reply;
}

// Compares the five fields that MarkedReply fills, arrays included, so one changed byte is enough
// to make it false.
bool SameReply(const Module1::EchoReply& a, const Module1::EchoReply& b) {
    return a.Address == b.Address && a.Status == b.Status && a.RoundTripTime == b.RoundTripTime &&
           a.FurtherReplyFields == b.FurtherReplyFields && a.ReplyText == b.ReplyText;
}

TEST_F(Probe, StartSocketsAsksForVersion11WithAZeroedRecord) {
    EXPECT_TRUE(Module1::StartSockets());
    Module1::StopSockets();
    EXPECT_THAT(record().calls, ElementsAre("WSAStartup", "WSACleanup"));
    EXPECT_THAT(record().startupVersions, ElementsAre(0x0101));
    // This flag starts out true, so it proves something only because the call list above shows
    // that WSAStartup really ran.
    EXPECT_TRUE(record().startupRecordsWereZero);
    // The fake counts up on a successful start-up and down on a clean-up, so 0 means the two were
    // paired.
    EXPECT_EQ(record().openStartups, 0);
}

TEST_F(Probe, StartSocketsFailsWhenTheStartUpFails) {
    script().startupResult = 10091;
    EXPECT_FALSE(Module1::StartSockets());
    // No WSACleanup may follow a failed start-up, since there is nothing to undo.
    EXPECT_THAT(record().calls, ElementsAre("WSAStartup"));
}

TEST_F(Probe, SendsOneRequestWithTheFixedValues) {
    std::u16string address = u"192.168.1.1";
    Module1::EchoReply reply{};
    script().replyRoundTrip = 3;

    EXPECT_EQ(Module1::PingAddress(address, reply), 0);

    EXPECT_THAT(record().calls, ElementsAre("inet_addr", "IcmpCreateFile", "IcmpSendEcho", "IcmpCloseHandle"));
    EXPECT_THAT(record().inetAddrTexts, ElementsAre("192.168.1.1"));
    // An ASSERT, because the next line indexes element 0 and would read past an empty vector.
    ASSERT_EQ(record().sendEchoCalls.size(), 1u);
    const fake_platform::SendEchoCall& call = record().sendEchoCalls[0];
    EXPECT_EQ(call.handle, record().handlesOpened.at(0));
    // The fake hands the text to the same system function, so this checks that the parsed value
    // reaches the echo routine unchanged.
    EXPECT_EQ(call.destination, ::inet_addr("192.168.1.1"));
    EXPECT_THAT(call.requestData, ElementsAre('h', 'e', 'l', 'l', 'o'));
    EXPECT_EQ(call.requestSize, 5);
    EXPECT_TRUE(call.optionsWereNull);
    // The area holds 12 bytes of address, status and time, 20 of further fields and 248 of text,
    // which makes 280.
    EXPECT_EQ(call.replySize, 280u);
    EXPECT_EQ(call.timeoutMs, 1000u);
    EXPECT_THAT(call.replyAreaOnEntry, Each(0)) << "a zeroed reply goes in as a zeroed area";
    EXPECT_THAT(record().handlesClosed, ElementsAre(call.handle));

    EXPECT_EQ(reply.Status, 0);
    EXPECT_EQ(reply.RoundTripTime, 3);
    // This address comes from the script's default, not from the text that was pinged. Its bytes,
    // lowest first, are C0 A8 01 01, or 192.168.1.1.
    EXPECT_EQ(reply.Address, 0x0101A8C0u);
    // The length 6 is given so that the zero after "hello" is compared too; without it the string
    // would end at the terminator.
    EXPECT_EQ(std::u16string(reply.ReplyText.data(), 6), std::u16string(u"hello\0", 6));
}

TEST_F(Probe, TheCallersReplyGoesIntoTheAreaByteForByte) {
    std::u16string address = u"127.0.0.1";
    Module1::EchoReply reply = MarkedReply();
    // U+00E9 fits in one byte, E9, while U+0100 has no such form and must become '?', so both
    // outcomes of the narrowing are seen.
    reply.ReplyText[0] = u'\u00e9';
    reply.ReplyText[1] = u'\u0100';  // in neither ISO-8859-1 nor Windows-1252
    Module1::PingAddress(address, reply);
    const std::vector<std::uint8_t>& area = record().sendEchoCalls.at(0).replyAreaOnEntry;
    // Numbers lie lowest byte first: 0x11223344 gives 44 33 22 11, and 777 is 0x0309, which gives
    // 09 03 00 00.
    EXPECT_THAT(std::vector<std::uint8_t>(area.begin(), area.begin() + 12),
                ElementsAre(0x44, 0x33, 0x22, 0x11, 0x09, 0x03, 0, 0, 42, 0, 0, 0));
    EXPECT_THAT(std::vector<std::uint8_t>(area.begin() + 12, area.begin() + 32), Each(0x5A));
    EXPECT_EQ(area[32], 0xE9);
    EXPECT_EQ(area[33], '?');
    // The third character sits at offset 34, which shows that each character takes one byte in the
    // area, not two.
    EXPECT_EQ(area[34], 'x');
}

TEST_F(Probe, StatusAndTimeComeFromTheRoutine) {
    // For a nonzero status the fake returns a count of 0 but still fills in the record, so the
    // status has to be read from the area.
    script().replyStatus = platform::ip_status::kRequestTimedOut;
    script().replyRoundTrip = 1000;
    std::u16string address = u"192.168.8.1";
    Module1::EchoReply reply{};
    EXPECT_EQ(Module1::PingAddress(address, reply), platform::ip_status::kRequestTimedOut);
    EXPECT_EQ(reply.Status, platform::ip_status::kRequestTimedOut);
    EXPECT_EQ(reply.RoundTripTime, 1000);
}

// A routine that gave no reply and left the zeroed Status alone would
// otherwise read as "Success!".
TEST_F(Probe, NoReplyIsNeverSuccess) {
    script().writeNothing = true;
    std::u16string address = u"192.168.1.1";
    Module1::EchoReply reply{};
    EXPECT_EQ(Module1::PingAddress(address, reply), platform::ip_status::kGeneralFailure);
    EXPECT_EQ(reply.Status, platform::ip_status::kGeneralFailure);
    // The handle has to be closed on this path as well, and once only.
    EXPECT_THAT(record().handlesClosed, ElementsAre(record().handlesOpened.at(0)));
}

// The name becomes the test's suffix, so it must be unique within the list and made of characters
// that GoogleTest accepts in a name.
struct RefusedCase {
    const char* name;
    std::u16string text;
};

// Deriving from Probe gives each refused text its own SetUp, so the call list starts empty for
// each one.
class RefusedAddress : public Probe, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedAddress, GivesMinusOneWithoutAnyIcmpCall) {
    std::u16string address = GetParam().text;
    Module1::EchoReply reply = MarkedReply();
    EXPECT_EQ(Module1::PingAddress(address, reply), -1);
    EXPECT_THAT(record().calls, ElementsAre("inet_addr"));
    EXPECT_TRUE(SameReply(reply, MarkedReply())) << "the reply is left untouched";
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedAddress,
                         ::testing::Values(RefusedCase{"AllOnes", u"255.255.255.255"}, RefusedCase{"Zero", u"0.0.0.0"},
                                           RefusedCase{"ThreeDots", u"..."}, RefusedCase{"Empty", u""},
                                           RefusedCase{"Letters", u"a.b.c.d"},
                                           RefusedCase{"OctetTooLarge", u"192.168.1.256"},
                                           RefusedCase{"LongDigitRun", u"192.168.1.12345"},
                                           RefusedCase{"OutsideTheCodePage", u"192.168.1.\u0661"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Probe, NoHandleGivesMinusOneAndLeavesTheReply) {
    script().createFails = true;
    std::u16string address = u"192.168.1.1";
    Module1::EchoReply reply = MarkedReply();
    EXPECT_EQ(Module1::PingAddress(address, reply), -1);
    // IcmpCloseHandle must be absent too, because there is no handle to close.
    EXPECT_THAT(record().calls, ElementsAre("inet_addr", "IcmpCreateFile"));
    EXPECT_TRUE(SameReply(reply, MarkedReply()));
}

TEST_F(Probe, TwoProbesUseTwoHandles) {
    for (int i = 0; i < 2; ++i) {
        std::u16string address = u"192.168.1.1";
        Module1::EchoReply reply{};
        EXPECT_EQ(Module1::PingAddress(address, reply), 0);
    }
    ASSERT_EQ(record().handlesOpened.size(), 2u);
    // The fake keeps closed endpoints alive until Reset, so a second handle cannot reuse the first
    // one's address and this comparison means something.
    EXPECT_NE(record().handlesOpened[0], record().handlesOpened[1]);
    EXPECT_EQ(record().handlesClosed, record().handlesOpened);
    EXPECT_EQ(record().sendEchoCalls.at(1).handle, record().handlesOpened[1]);
}

TEST_F(Probe, AFaultInTheEchoRoutineStillClosesTheHandle) {
    // The hook throws on entry to IcmpSendEcho, after the handle was opened, so closing it has to
    // happen while the exception unwinds.
    script().before = [](const std::string& routine) {
        if (routine == "IcmpSendEcho") throw std::runtime_error("echo routine failed");
    };
    std::u16string address = u"192.168.1.1";
    Module1::EchoReply reply{};
    EXPECT_THROW(Module1::PingAddress(address, reply), std::runtime_error);
    EXPECT_EQ(record().handlesClosed, record().handlesOpened);
}

TEST_F(Probe, AddressTextIsReplacedByItsCodePageRoundTrip) {
    std::u16string address = u"127.0.0.\u0661";  // Arabic-Indic digit one
    Module1::EchoReply reply{};
    Module1::PingAddress(address, reply);
    // PingAddress writes the narrowed text back into the caller's string, so the caller sees what
    // was really parsed.
    EXPECT_EQ(address, u"127.0.0.?");
    EXPECT_THAT(record().inetAddrTexts, ElementsAre("127.0.0.?"));

    std::u16string plain = u"127.0.0.1";
    Module1::PingAddress(plain, reply);
    EXPECT_EQ(plain, u"127.0.0.1") << "text the code page holds is unchanged";
}

// Trailing text after a space is the C library's business: inet_addr sees
// the whole text as typed.
TEST_F(Probe, TheParserSeesTheTextAsTyped) {
    std::u16string address = u" 127.0.0.1 ";
    Module1::EchoReply reply{};
    Module1::PingAddress(address, reply);
    EXPECT_THAT(record().inetAddrTexts, ElementsAre(" 127.0.0.1 "));
}

}  // namespace
