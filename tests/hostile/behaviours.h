// SPDX-License-Identifier: MIT
// What the hostile responder does with an echo request, keyed by the last
// octet of the address it was sent to, 127.0.1.<octet>. Shared by the
// responder and its tests so both name the same host.
#pragma once

#include <cstdint>

namespace hostile {

enum class Behaviour : std::uint8_t {
    Quiet = 0,         // never answers
    ForgedSource = 1,  // a correct reply, but from another address
    WrongIdentifier = 2,
    WrongSequence = 3,
    WrongData = 4,
    BadChecksum = 5,
    TwoCopies = 6,  // the correct reply twice
    IpOptions = 7,  // the correct reply in an IP header with options
    ReplyAt900Ms = 8,
    ReplyAt1500Ms = 9,
    Flood = 10,                  // foreign ICMP for 1100 ms, no answer
    FragmentationNeeded = 11,    // 3/4 quoting our request
    ParameterProblem = 12,       // 12/0
    SourceQuench = 13,           // 4/0
    ProtocolUnreachable = 14,    // 3/2
    PortUnreachable = 15,        // 3/3
    ErrorOtherSequence = 16,     // 3/1 quoting another sequence number
    ErrorOtherDestination = 17,  // 3/1 quoting another destination
    Redirect = 18,               // 5/1 quoting our request, no answer
    CorrectReply = 19,           // a well-behaved host
    HostUnreachable = 20,        // 3/1
    TtlExceeded = 21,            // 11/0
    LongerData = 22,             // our data with one more byte
    ShorterData = 23,            // our data less its last byte
    HugeReply = 24,              // our header and data, then 60,000 bytes more
    MinimalQuote = 25,           // 3/1 quoting only the IP header and 8 bytes (RFC 792)
    FloodThenReply = 26,         // foreign ICMP for 300 ms, then the correct reply
};

// 127.0.1.0/24: every address is local on lo, so nothing leaves the namespace.
inline constexpr std::uint8_t kHostileNet[] = {127, 0, 1};
// Where the responder's forged replies and ICMP errors claim to come from.
inline constexpr std::uint8_t kForgerOctet = 250;
inline constexpr std::uint8_t kRouterOctet = 253;

}  // namespace hostile
