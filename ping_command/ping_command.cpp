// SPDX-License-Identifier: MIT
#include "ping_command/ping_command.h"

#include <cstdint>
#include <string>
#include <vector>

#include "echo_probe/module1.h"

namespace PingCommand {
namespace {

constexpr const char16_t* kLineBreak = u"\r\n";

// A signed decimal of plain ASCII digits: "-" when negative, no padding.
std::u16string Decimal(std::int32_t value) {
    const std::string digits = std::to_string(value);
    return {digits.begin(), digits.end()};
}

std::u16string JoinedAddress(const BoxReader& readBox) {
    // One statement per box, so that the reads happen in this order.
    const std::u16string first = readBox(OctetBox::Text2);
    const std::u16string second = readBox(OctetBox::Text3);
    const std::u16string third = readBox(OctetBox::Text4);
    const std::u16string fourth = readBox(OctetBox::Text5);
    return first + u'.' + second + u'.' + third + u'.' + fourth;
}

std::u16string AddressLine(const std::u16string& address) { return u"Reply from " + address; }
std::u16string StatusLine(const std::u16string& statusText) { return u"Status " + statusText; }
std::u16string TimeLine(std::int32_t roundTripTime) { return u"Time = " + Decimal(roundTripTime) + u" ms"; }

}  // namespace

std::u16string ReportText(const std::u16string& address, std::int32_t status, std::int32_t roundTripTime) {
    return AddressLine(address) + kLineBreak + StatusLine(Module1::StatusText(status)) + kLineBreak +
           TimeLine(roundTripTime);
}

std::vector<std::u16string> EveryReportLine(const std::u16string& address, std::int32_t roundTripTime) {
    std::vector<std::u16string> lines{AddressLine(address)};
    for (const std::u16string& text : Module1::EveryStatusText()) lines.push_back(StatusLine(text));
    lines.push_back(TimeLine(roundTripTime));
    return lines;
}

void Run(const BoxReader& readBox, const LabelWriter& writeLabel) {
    Module1::EchoReply reply{};
    std::int32_t status = 0;

    // Without sockets nothing is read, sent or shown: the label keeps the
    // previous report.
    if (!Module1::StartSockets()) return;

    // The boxes are joined exactly as typed; the probe alone decides whether
    // the text is an address.
    std::u16string address = JoinedAddress(readBox);
    status = Module1::PingAddress(address, reply);
    writeLabel(ReportText(address, status, reply.RoundTripTime));
    Module1::StopSockets();
}

}  // namespace PingCommand
