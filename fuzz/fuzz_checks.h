// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: the request every target pretends to have
// sent, and the invariants any outcome of the packet parsers must keep.
// A broken invariant prints what broke and aborts, which libFuzzer reports
// as a crash together with the input that caused it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "platform/linux/icmp_packet.h"

namespace fuzz {

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The seed packets were recorded for this request: identifier 0x5156,
// sequence 1, payload "hello", sent to 127.0.0.1.
inline constexpr std::uint8_t kPayload[] = {'h', 'e', 'l', 'l', 'o'};
inline constexpr std::uint8_t kDestinationBytes[] = {127, 0, 0, 1};
inline constexpr std::uint16_t kIdentifier = 0x5156;
inline constexpr std::uint16_t kSequence = 0x0001;

// Four bytes as they lie in memory (as in in_addr.s_addr) to a 32-bit value.
inline std::uint32_t AddressFromBytes(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

inline platform::icmp::SentEcho SentRequest() {
    platform::icmp::SentEcho sent;
    sent.destination = AddressFromBytes(kDestinationBytes);
    sent.identifier = kIdentifier;
    sent.sequence = kSequence;
    sent.payload = platform::icmp::Bytes(kPayload, sizeof kPayload);
    return sent;
}

// Bounds-checked big-endian reads for the targets' own view of the bytes.
inline std::optional<std::uint8_t> ByteAt(platform::icmp::Bytes bytes, std::size_t at) {
    if (at >= bytes.size()) return std::nullopt;
    return bytes[at];
}

inline std::optional<std::uint16_t> Word16At(platform::icmp::Bytes bytes, std::size_t at) {
    if (at + 2 > bytes.size() || at + 2 < at) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// True when the quoted echo header at `at` is the request we sent.
inline bool QuotesOurEcho(platform::icmp::Bytes bytes, std::size_t at, const platform::icmp::SentEcho& sent) {
    return ByteAt(bytes, at) == platform::icmp::kEchoRequest && Word16At(bytes, at + 4) == sent.identifier &&
           Word16At(bytes, at + 6) == sent.sequence;
}

inline bool IsErrorType(std::uint8_t type) {
    using namespace platform::icmp;
    return type == kDestUnreachable || type == kSourceQuench || type == kTimeExceeded || type == kParameterProblem;
}

inline bool SameBytes(platform::icmp::Bytes a, platform::icmp::Bytes b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// A view must lie inside the buffer the parser was given.
inline bool LiesWithin(platform::icmp::Bytes view, platform::icmp::Bytes buffer) {
    if (view.empty()) return true;
    const auto* begin = buffer.data();
    const auto* end = buffer.data() + buffer.size();
    return view.data() >= begin && view.data() + view.size() <= end;
}

// What holds for every outcome, whichever socket kind produced it.
inline void CheckAnyOutcome(const platform::icmp::Outcome& outcome, const platform::icmp::SentEcho& sent,
                            platform::icmp::Bytes input) {
    using platform::icmp::Verdict;
    switch (outcome.verdict) {
        case Verdict::Ignore:
            break;
        case Verdict::Reply:
            // A reply is only ours when it is our data, from the host we pinged.
            FUZZ_CHECK(outcome.status == 0);
            FUZZ_CHECK(outcome.from == sent.destination);
            FUZZ_CHECK(SameBytes(outcome.data, sent.payload));
            FUZZ_CHECK(LiesWithin(outcome.data, input));
            break;
        case Verdict::Error:
            // An error always carries a failure code, never success or the
            // time-out, which only the deadline may produce.
            FUZZ_CHECK(outcome.status != 0);
            FUZZ_CHECK(outcome.status != 11010);
            FUZZ_CHECK(outcome.status >= 11001 && outcome.status <= 11050);
            break;
    }
}

}  // namespace fuzz
