// SPDX-License-Identifier: MIT
// The messages between the window's process and quorvale-icmp-helper, as
// pure functions: the contract between the two ends, so it lies below both
// (platform/linux/helper/helper_client.cpp and icmp_helper/ include it). It holds
// no sockets and no process handling. Each message is one SOCK_SEQPACKET
// record; numbers are little-endian, the destination is the four address
// bytes as they lie in in_addr.s_addr.
//
// Request (window to helper), exactly 22 + payload-size bytes:
//   0  4  magic "QVQ1"
//   4  4  destination
//   8  4  time-out in milliseconds, at most kMaxTimeoutMs
//  12  4  reply size, kMinReplySize to kMaxReplySize
//  16  4  0 (the window sends no IP options, so the helper sets none)
//  20  2  payload size, at most kMaxPayload
//  22  n  payload
//
// Answer (helper to window), exactly 16 + record-size bytes:
//   0  4  magic "QVA1"
//   4  1  kind (AnswerKind)
//   5  1  why a request was refused (RequestError), else 0
//   6  2  0
//   8  4  replies: 1 when the record holds our echo reply, else 0
//  12  4  record size, at most the request's reply size
//  16  m  the reply record, as platform/linux/reply_details.h lays it out
// The helper sends one Ready or NoSocket answer, without a record, once it
// has set itself up, then one Result or Refused answer per request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/ip_status.h"
#include "platform/reply_record.h"

namespace platform::helper_protocol {

using Bytes = std::span<const std::uint8_t>;

// The connection is this descriptor in the helper.
inline constexpr int kConnectionFd = 3;

inline constexpr std::size_t kMaxPayload = 1472;                                             // one Ethernet frame
inline constexpr auto kMinReplySize = static_cast<std::uint32_t>(reply_layout::kStatusEnd);  // room for the status
inline constexpr std::uint32_t kMaxReplySize = 4096;
inline constexpr std::uint32_t kMaxTimeoutMs = 5000;
inline constexpr std::size_t kRequestHeaderSize = 22;
inline constexpr std::size_t kMaxRequestSize = kRequestHeaderSize + kMaxPayload;
inline constexpr std::size_t kAnswerHeaderSize = 16;
inline constexpr std::size_t kMaxAnswerSize = kAnswerHeaderSize + kMaxReplySize;

struct Request {
    std::uint32_t destination = 0;
    std::uint32_t timeoutMs = 0;
    std::uint32_t replySize = 0;
    Bytes payload;  // a view into the message it was parsed from
};

enum class RequestError : std::uint8_t {
    None = 0,
    WrongSize,        // shorter than the header, or not header + payload size
    BadMagic,         // not a request of this format
    PayloadTooLarge,  // above kMaxPayload
    BadReplySize,     // outside kMinReplySize..kMaxReplySize
    TimeoutTooLong,   // above kMaxTimeoutMs
    BadDestination,   // multicast or 240/4: no single host
    BadReserved,      // a byte of 16-19 that is not 0
    NotAnAddress,     // 0.0.0.0 or 255.255.255.255, which the window never pings
};

// A refused NotAnAddress request reports ip_status::kNoRequestSent: the
// status the window's probe gives for those two addresses, which it refuses
// before asking for an echo (echo_probe/'s PingAddress), so that any user
// who sends them to the helper directly gets the window's "Unknown
// Response", and nothing is sent. (0.0.0.0 would otherwise reach the local
// host.)
using ip_status::kNoRequestSent;

struct ParsedRequest {
    RequestError error = RequestError::None;
    Request request;  // meaningful when error is None
};

ParsedRequest ParseRequest(Bytes message);
std::vector<std::uint8_t> EncodeRequest(const Request& request);

// The status a refused request reports in its reply record: kNoRequestSent,
// Bad Destination (11018) or Bad Request (11011).
std::int32_t StatusForRefusal(RequestError error);

enum class AnswerKind : std::uint8_t {
    Result = 0,
    Refused = 1,
    Ready = 2,     // the raw socket is open, requests are welcome
    NoSocket = 3,  // the helper could not open its socket and will exit
};

struct Answer {
    AnswerKind kind = AnswerKind::Result;
    RequestError refusal = RequestError::None;
    std::uint32_t replies = 0;
    Bytes record;  // a view into the message it was parsed from
};

std::vector<std::uint8_t> EncodeAnswer(const Answer& answer);

// The answer's structure only: magic, known kind, sizes that add up. What
// the record says is for the caller to judge. nullopt for anything else.
std::optional<Answer> ParseAnswer(Bytes message);

}  // namespace platform::helper_protocol
