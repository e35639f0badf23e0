// SPDX-License-Identifier: MIT
// The Ping command's order of reads, calls and caption write, its report
// bytes and its fault behaviour, against the fake platform layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ping_command/ping_command.h"
#include "platform/ip_status.h"
#include "tests/fakes/fake_platform.h"

namespace {

using PingCommand::OctetBox;
using ::testing::ElementsAre;

// Runs the command against a fake platform layer, with box reads and caption writes supplied as
// two callbacks. Both callbacks append to the record the fake keeps for its own calls, so one list
// holds reads, platform calls and the write in order. A test sets the box texts and the fake's
// script first, then clicks, then compares caption and record. The script and record live outside
// the fixture and are reset before each test; changes made after a click affect the next click
// only.
constexpr const char* BoxName(OctetBox box) {
    switch (box) {
        case OctetBox::Text2:
            return "read Text2";
        case OctetBox::Text3:
            return "read Text3";
        case OctetBox::Text4:
            return "read Text4";
        case OctetBox::Text5:
            return "read Text5";
    }
    // Reached only by a value outside the four enumerators. The text matches no expected list, so
    // such a read shows up as a mismatch in the order check.
    return "read ?";
}

// Four boxes and a label that log every access into the fake's call record,
// so one list shows the whole order of a run.
class Command : public ::testing::Test {
protected:
    // The fixture object is new for each test, but the fake's script and record are not part of
    // it. Without the reset, calls and scripted faults of one test would leak into the next.
    void SetUp() override { fake_platform::Reset(); }

    void Click() {
        PingCommand::Run(
            [this](OctetBox box) {
                // Logged before the possible throw, so a read that fails still appears in the call
                // list.
                fake_platform::record().calls.emplace_back(BoxName(box));
                // An empty optional equals no box, so reads succeed unless a test names the one to
                // fail.
                if (failingBox == box) throw std::runtime_error("cannot read the box");
                // The enumerator's value is the index into the array, so the four boxes must be
                // numbered 0 to 3; at() throws for a value beyond that.
                return boxes.at(static_cast<std::size_t>(box));
            },
            [this](const std::u16string& caption) {
                fake_platform::record().calls.emplace_back("write Label1");
                label = caption;
            });
    }

    fake_platform::Script& script() { return fake_platform::script(); }
    const fake_platform::Record& record() { return fake_platform::record(); }

    std::array<std::u16string, 4> boxes{u"192", u"168", u"1", u"1"};
    std::optional<OctetBox> failingBox;
    // Stays empty until a caption is written, which keeps "nothing written" apart from "empty text
    // written".
    std::optional<std::u16string> label;
};

TEST_F(Command, AnsweredProbeGivesTheThreeLinesInTheFixedOrder) {
    script().replyRoundTrip = 7;
    Click();
    // An empty optional is unequal to any string, so this check also proves that the caption was
    // written.
    EXPECT_EQ(label, u"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 7 ms");
    // The whole list must match, so an extra, missing or repeated call fails too. The caption
    // comes after the echo handle is closed but before WSACleanup.
    EXPECT_THAT(record().calls,
                ElementsAre("WSAStartup", "read Text2", "read Text3", "read Text4", "read Text5", "inet_addr",
                            "IcmpCreateFile", "IcmpSendEcho", "IcmpCloseHandle", "write Label1", "WSACleanup"));
    EXPECT_THAT(record().inetAddrTexts, ElementsAre("192.168.1.1"));
    EXPECT_EQ(record().openStartups, 0);
}

TEST_F(Command, NoSocketsReadsNothingAndWritesNothing) {
    // Here the start-up fails through its return value instead of an exception. The run ends
    // quietly after that single call, and WSACleanup is not called for a start-up that did not
    // succeed.
    script().startupResult = 10091;
    // A text set beforehand shows that the failed run neither replaces nor clears the old caption.
    label = u"previous report";
    Click();
    EXPECT_EQ(label, u"previous report");
    EXPECT_THAT(record().calls, ElementsAre("WSAStartup"));
}

// The scripted status and time go into the fake's reply, and report is the complete caption
// expected from them. Both numbers are signed, which the row with -5 ms needs.
struct Row {
    const char* name;
    std::array<std::u16string, 4> boxes;
    std::int32_t replyStatus;
    std::int32_t replyRoundTrip;
    std::u16string report;
};

class Reports : public Command, public ::testing::WithParamInterface<Row> {};

TEST_P(Reports, AreExactlyTheseBytes) {
    boxes = GetParam().boxes;
    script().replyStatus = GetParam().replyStatus;
    script().replyRoundTrip = GetParam().replyRoundTrip;
    Click();
    EXPECT_EQ(label, GetParam().report);
    EXPECT_EQ(record().openStartups, 0);
}

// The refused rows script a time of 9 ms yet expect 0 ms, so a scripted reply that slipped through
// would be visible. Box texts are joined with dots and nothing is trimmed or normalised: " 1", "a
// b", "0001" and "1 " give " 1.a b.0001.1 ". In the last row the digit U+0661 appears as "?", so
// the caption shows the converted address text and not the box's own.
INSTANTIATE_TEST_SUITE_P(Rows, Reports,
                         ::testing::Values(Row{"TimedOut",
                                               {u"192", u"168", u"1", u"1"},
                                               platform::ip_status::kRequestTimedOut,
                                               0,
                                               u"Reply from 192.168.1.1\r\nStatus Request Timed Out\r\nTime = 0 ms"},
                                           Row{"NegativeTimeKeepsItsSign",
                                               {u"127", u"0", u"0", u"1"},
                                               0,
                                               -5,
                                               u"Reply from 127.0.0.1\r\nStatus Success!\r\nTime = -5 ms"},
                                           Row{"LargestTime",
                                               {u"127", u"0", u"0", u"1"},
                                               0,
                                               2147483647,
                                               u"Reply from 127.0.0.1\r\nStatus Success!\r\nTime = 2147483647 ms"},
                                           Row{"AllOnesIsRefused",
                                               {u"255", u"255", u"255", u"255"},
                                               0,
                                               9,
                                               u"Reply from 255.255.255.255\r\nStatus Unknown Response\r\nTime = 0 ms"},
                                           Row{"ZeroIsRefused",
                                               {u"0", u"0", u"0", u"0"},
                                               0,
                                               9,
                                               u"Reply from 0.0.0.0\r\nStatus Unknown Response\r\nTime = 0 ms"},
                                           Row{"EmptyBoxesGiveThreeDots",
                                               {u"", u"", u"", u""},
                                               0,
                                               9,
                                               u"Reply from ...\r\nStatus Unknown Response\r\nTime = 0 ms"},
                                           Row{"TypedTextIsJoinedAsTyped",
                                               {u" 1", u"a b", u"0001", u"1 "},
                                               0,
                                               9,
                                               u"Reply from  1.a b.0001.1 \r\nStatus Unknown Response\r\nTime = 0 ms"},
                                           Row{"AddressAsTheCodePageLeftIt",
                                               {u"127", u"0", u"0", u"\u0661"},
                                               0,
                                               9,
                                               u"Reply from 127.0.0.?\r\nStatus Unknown Response\r\nTime = 0 ms"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Command, NoHandleReportsUnknownResponse) {
    // Without a handle the report still has its three lines, and the start-up is still balanced by
    // a clean-up.
    script().createFails = true;
    Click();
    EXPECT_EQ(label, u"Reply from 192.168.1.1\r\nStatus Unknown Response\r\nTime = 0 ms");
    EXPECT_EQ(record().openStartups, 0);
}

TEST_F(Command, EachRunStartsFromAZeroedReply) {
    // A time other than zero, so that a leftover from the first run would read 33 ms in the second
    // caption.
    script().replyRoundTrip = 33;
    Click();
    script().writeNothing = true;  // the second probe's routine writes nothing at all
    Click();
    EXPECT_EQ(label, u"Reply from 192.168.1.1\r\nStatus General Failure\r\nTime = 0 ms")
        << "nothing of the first run's reply survives into the second";
    // Fatal on purpose: the next line indexes the second call and must not run if there is none.
    ASSERT_EQ(record().sendEchoCalls.size(), 2u);
    for (std::uint8_t byte : record().sendEchoCalls[1].replyAreaOnEntry) ASSERT_EQ(byte, 0);
}

// A fault abandons the run where it happens: no caption, and no clean-up of
// the start-up it already made.
struct FaultRow {
    const char* name;
    const char* routine;  // a fake routine that throws, or nullptr
    // Each row sets either this or the routine, so exactly one place fails.
    std::optional<OctetBox> box;
};

class Faults : public Command, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(Faults, PassThroughWithoutCaptionOrCleanUp) {
    // A std::string must not be built from a null pointer, hence the check for rows that fail at a
    // box.
    const std::string routine = GetParam().routine != nullptr ? GetParam().routine : "";
    // The hook is stored in the fake's script, outside this function, so it holds its own copy of
    // the name.
    script().before = [routine](const std::string& called) {
        if (called == routine) throw std::runtime_error("cannot bind " + called);
    };
    failingBox = GetParam().box;
    label = u"previous report";
    EXPECT_THROW(Click(), std::runtime_error);
    EXPECT_EQ(label, u"previous report");
    EXPECT_EQ(record().openStartups, 1);
    // Unlike the start-up, the echo handle is given back on a fault. The row failing in
    // IcmpSendEcho is the one where a handle is already open.
    EXPECT_EQ(record().handlesClosed, record().handlesOpened);
    EXPECT_EQ(std::count(record().calls.begin(), record().calls.end(), "WSACleanup"), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Faults,
                         ::testing::Values(FaultRow{"ReadingText4", nullptr, OctetBox::Text4},
                                           FaultRow{"BindingInetAddr", "inet_addr", std::nullopt},
                                           FaultRow{"BindingIcmpCreateFile", "IcmpCreateFile", std::nullopt},
                                           FaultRow{"BindingIcmpSendEcho", "IcmpSendEcho", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Command, AFaultInWSAStartupReadsNoBox) {
    script().before = [](const std::string& called) {
        if (called == "WSAStartup") throw std::runtime_error("cannot bind WSAStartup");
    };
    EXPECT_THROW(Click(), std::runtime_error);
    // The failing call is itself in the list, so the fake must log a call before it runs the hook.
    EXPECT_THAT(record().calls, ElementsAre("WSAStartup"));
    EXPECT_FALSE(label.has_value());
}

}  // namespace

// The lines a window sizes itself to: the address line, a status line for
// each status text (the texts themselves are status_text_test's), the time
// line; built as the report builds them.
TEST(EveryReportLine, HoldsTheAddressLineEachStatusLineAndTheTimeLine) {
    const std::vector<std::u16string> lines = PingCommand::EveryReportLine(u"255.255.255.255", 1000);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines.front(), u"Reply from 255.255.255.255");
    EXPECT_EQ(lines[1], u"Status Success!");
    EXPECT_EQ(lines[5], u"Status Destination Protocol Unreachable");
    EXPECT_EQ(lines[22], u"Status Unknown Response");
    EXPECT_EQ(lines.back(), u"Time = 1000 ms");
}
