// SPDX-License-Identifier: MIT
// The echo probe module: sockets start-up and clean-up, one ICMP echo probe
// with its reply record, and the words for each probe status. The module
// calls the six routines of the platform layer (platform/winsock.h,
// platform/icmp_api.h) by name; which implementation of them is linked in
// decides whether a probe reaches the network or a test's fake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ip_status.h"
#include "platform/reply_record.h"

namespace Module1 {

// The reply record of one probe, as the caller owns it.
struct EchoReply {
    std::uint32_t Address = 0;                         // written by the echo routine, never read here
    std::int32_t Status = 0;                           // 0 for an answer, otherwise an ip_status code
    std::int32_t RoundTripTime = 0;                    // milliseconds
    platform::FurtherReplyBytes FurtherReplyFields{};  // 20 bytes, copied through unread
    std::array<char16_t, 250> ReplyText{};
};

// The same record in the 8-bit form exchanged with IcmpSendEcho: the
// record's fixed part as the platform layer lays it out
// (platform/reply_record.h), then the text area. Every member is a byte
// array, so the layout has no padding of its own.
struct EchoReplyArea {
    std::array<std::uint8_t, platform::reply_layout::kRecordSize> Record;  // Address, Status, RoundTripTime, further
    std::array<char, 250> ReplyText;
    std::array<std::uint8_t, 2> Alignment;
};

inline constexpr std::uint16_t kSocketsVersion = 0x0101;
inline constexpr char kPayload[] = {'h', 'e', 'l', 'l', 'o'};  // no terminator
inline constexpr std::uint16_t kRequestSize = sizeof kPayload;
inline constexpr std::uint32_t kReplySize = 280;  // the routine may use this much of the area
inline constexpr std::uint32_t kTimeoutMs = 1000;
using platform::ip_status::kNoRequestSent;

// True when sockets version 1.1 could be started; pair each true with one
// StopSockets.
bool StartSockets();
void StopSockets();

// Sends one echo request to the dotted address text and gives its status,
// or kNoRequestSent (-1) when no request could be sent, in which case the
// reply is left untouched. The address text is replaced by its round trip
// through the 8-bit code page.
std::int32_t PingAddress(std::u16string& address, EchoReply& reply);

// The words for a probe status; "Unknown Response" for any code without
// words of its own.
std::u16string StatusText(const std::int32_t& status);

// Every text StatusText can give, each once: "Unknown Response" last.
std::vector<std::u16string> EveryStatusText();

}  // namespace Module1
