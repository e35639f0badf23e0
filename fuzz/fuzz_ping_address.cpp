// SPDX-License-Identifier: MIT
// Fuzzes the address path of the echo probe: any 16-bit text through the
// 8-bit conversion and inet_addr to the probe's decision, with the fake
// platform layer in place of the network. Input layout: 1 byte choosing
// how the fake behaves, then the text as 16-bit little-endian units (an odd
// last byte is dropped).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "echo_probe/module1.h"
#include "fuzz/fuzz_checks.h"
#include "platform/ip_status.h"
#include "tests/fakes/fake_platform.h"

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

namespace ip_status = platform::ip_status;

// Statuses the fake echo routine may write, one of them no known code.
constexpr std::int32_t kScriptedStatuses[] = {ip_status::kSuccess, ip_status::kDestHostUnreachable,
                                              ip_status::kRequestTimedOut, ip_status::kGeneralFailure, -7};

struct Behaviour {
    bool createFails;
    bool writeNothing;
    std::int32_t status;
    std::int32_t statusBefore;  // what the caller's reply holds before the probe
};

Behaviour BehaviourFrom(std::uint8_t choice) {
    Behaviour behaviour{};
    behaviour.createFails = (choice & 0x01) != 0;
    behaviour.writeNothing = (choice & 0x02) != 0;
    behaviour.status = kScriptedStatuses[(choice >> 2) % std::size(kScriptedStatuses)];
    behaviour.statusBefore = (choice & 0x80) != 0 ? 0 : 4242;
    return behaviour;
}

// What the code page must make of the text, worked out here on its own:
// one byte per character U+0000..U+00FF, and one '?' for any other
// character, a surrogate pair counting as one character.
std::string ExpectedNarrow(const std::u16string& text) {
    std::string narrow;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit <= 0xFF) {
            narrow.push_back(static_cast<char>(unit));
            continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        narrow.push_back('?');
    }
    return narrow;
}

std::u16string Widened(const std::string& narrow) {
    std::u16string wide;
    for (const char c : narrow) wide.push_back(static_cast<unsigned char>(c));
    return wide;
}

Module1::EchoReply MarkedReply(std::int32_t status) {
    Module1::EchoReply reply;
    reply.Address = 0xA5A5A5A5u;
    reply.Status = status;
    reply.RoundTripTime = 77;
    reply.FurtherReplyFields.fill(0x5A);
    reply.ReplyText.fill(u'x');
    return reply;
}

bool SameReply(const Module1::EchoReply& a, const Module1::EchoReply& b) {
    return a.Address == b.Address && a.Status == b.Status && a.RoundTripTime == b.RoundTripTime &&
           a.FurtherReplyFields == b.FurtherReplyFields && a.ReplyText == b.ReplyText;
}

std::vector<std::string> Calls(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

void CheckRefused(std::int32_t result, const Module1::EchoReply& reply, const Module1::EchoReply& before) {
    FUZZ_CHECK(result == Module1::kNoRequestSent);
    FUZZ_CHECK(SameReply(reply, before));
    FUZZ_CHECK(fake_platform::record().sendEchoCalls.empty());
}

void CheckSent(std::uint32_t expectedAddress, const Behaviour& behaviour, std::int32_t result,
               const Module1::EchoReply& reply) {
    const auto& record = fake_platform::record();
    FUZZ_CHECK(record.calls == Calls({"inet_addr", "IcmpCreateFile", "IcmpSendEcho", "IcmpCloseHandle"}));
    FUZZ_CHECK(record.sendEchoCalls.size() == 1);
    const fake_platform::SendEchoCall& call = record.sendEchoCalls.front();
    FUZZ_CHECK(call.destination == expectedAddress);
    FUZZ_CHECK(call.requestSize == Module1::kRequestSize);
    FUZZ_CHECK(std::string(call.requestData.begin(), call.requestData.end()) == "hello");
    FUZZ_CHECK(call.optionsWereNull);
    FUZZ_CHECK(call.replySize == Module1::kReplySize);
    FUZZ_CHECK(call.timeoutMs == Module1::kTimeoutMs);
    FUZZ_CHECK(record.handlesClosed == record.handlesOpened);
    FUZZ_CHECK(result == reply.Status);
    if (behaviour.writeNothing) {
        // A routine that answered nothing must not leave a success behind.
        FUZZ_CHECK(result == (behaviour.statusBefore == 0 ? ip_status::kGeneralFailure : behaviour.statusBefore));
    } else {
        FUZZ_CHECK(result == behaviour.status);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const Behaviour behaviour = BehaviourFrom(data[0]);
    std::u16string address;
    for (std::size_t i = 1; i + 1 < size; i += 2) address.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

    fake_platform::Reset();
    fake_platform::script().createFails = behaviour.createFails;
    fake_platform::script().writeNothing = behaviour.writeNothing;
    fake_platform::script().replyStatus = behaviour.status;

    const std::string narrow = ExpectedNarrow(address);
    // inet_addr reads a C string: the text ends at its first NUL.
    const std::string seenByInetAddr(narrow.c_str());
    const std::uint32_t expectedAddress = ::inet_addr(seenByInetAddr.c_str());

    const Module1::EchoReply before = MarkedReply(behaviour.statusBefore);
    Module1::EchoReply reply = before;
    std::u16string text = address;
    const std::int32_t result = Module1::PingAddress(text, reply);

    FUZZ_CHECK(text == Widened(narrow));
    const auto& record = fake_platform::record();
    FUZZ_CHECK(record.inetAddrTexts.size() == 1 && record.inetAddrTexts.front() == seenByInetAddr);
    if (expectedAddress == kAllOnes || expectedAddress == 0) {
        CheckRefused(result, reply, before);
        FUZZ_CHECK(record.calls == Calls({"inet_addr"}));
    } else if (behaviour.createFails) {
        CheckRefused(result, reply, before);
        FUZZ_CHECK(record.calls == Calls({"inet_addr", "IcmpCreateFile"}));
    } else {
        CheckSent(expectedAddress, behaviour, result, reply);
    }
    return 0;
}
