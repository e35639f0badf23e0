// SPDX-License-Identifier: MIT
// Fuzzes the receive path of a raw ICMP socket: any bytes as the IPv4
// packet a read returned, against the one request we sent. Besides finding
// crashes and out-of-bounds reads, it checks that a verdict of Reply or Error
// is backed by the bytes themselves, read here independently of the parser.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/linux/icmp_packet.h"

namespace {

using platform::icmp::Bytes;

// RFC 1071: the one's-complement sum over a region holding its own correct
// checksum is all ones.
bool ChecksumHolds(Bytes region) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < region.size(); i += 2) {
        const std::uint32_t high = region[i];
        const std::uint32_t low = i + 1 < region.size() ? region[i + 1] : 0;
        sum += high << 8 | low;
    }
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return sum == 0xFFFF;
}

// Header length of the IPv4 header at `at`, when there is a whole one.
std::optional<std::size_t> IpHeaderLength(Bytes packet, std::size_t at) {
    const auto first = fuzz::ByteAt(packet, at);
    if (!first || (*first >> 4) != 4) return std::nullopt;
    const std::size_t length = std::size_t{*first & 0x0Fu} * 4;
    if (length < platform::icmp::kMinIpHeaderSize || at + length > packet.size()) return std::nullopt;
    return length;
}

bool AddressAt(Bytes packet, std::size_t at, std::uint32_t address) {
    return at + 4 <= packet.size() && fuzz::AddressFromBytes(packet.data() + at) == address;
}

// The status each ICMP error type and code must map to; nullopt where any
// failure code will do.
std::optional<std::int32_t> ExpectedStatus(std::uint8_t type, std::uint8_t code) {
    using namespace platform::icmp;
    if (type == kSourceQuench) return 11016;
    if (type == kParameterProblem) return 11015;
    if (type == kTimeExceeded) {
        if (code == 0) return 11013;
        if (code == 1) return 11014;
        return std::nullopt;
    }
    if (type != kDestUnreachable) return std::nullopt;
    switch (code) {
        case 0:
        case 6:
        case 9:
        case 11:
            return 11002;
        case 1:
        case 7:
        case 8:
        case 10:
        case 12:
        case 13:
        case 14:
        case 15:
            return 11003;
        case 2:
            return 11004;
        case 3:
            return 11005;
        case 4:
            return 11009;
        case 5:
            return 11012;
        default:
            return std::nullopt;
    }
}

void CheckReply(Bytes packet, std::size_t header, const platform::icmp::SentEcho& sent,
                const platform::icmp::Outcome& outcome) {
    FUZZ_CHECK(AddressAt(packet, 12, sent.destination));  // source = the pinged host
    FUZZ_CHECK(fuzz::ByteAt(packet, header) == platform::icmp::kEchoReply);
    FUZZ_CHECK(fuzz::ByteAt(packet, header + 1) == 0);
    FUZZ_CHECK(fuzz::Word16At(packet, header + 4) == sent.identifier);
    FUZZ_CHECK(fuzz::Word16At(packet, header + 6) == sent.sequence);
    const std::size_t icmpEnd = header + platform::icmp::kHeaderSize + sent.payload.size();
    FUZZ_CHECK(icmpEnd <= packet.size());
    FUZZ_CHECK(ChecksumHolds(packet.subspan(header, icmpEnd - header)));
    FUZZ_CHECK(outcome.data.data() == packet.data() + header + platform::icmp::kHeaderSize);
}

void CheckError(Bytes packet, std::size_t header, const platform::icmp::SentEcho& sent,
                const platform::icmp::Outcome& outcome) {
    const auto type = fuzz::ByteAt(packet, header);
    const auto code = fuzz::ByteAt(packet, header + 1);
    FUZZ_CHECK(type && code && fuzz::IsErrorType(*type));
    FUZZ_CHECK(outcome.type == *type && outcome.code == *code);
    if (const auto expected = ExpectedStatus(*type, *code)) FUZZ_CHECK(outcome.status == *expected);
    // The error must quote an IPv4 header sent to our destination carrying
    // ICMP, followed by our echo request.
    const std::size_t quoted = header + platform::icmp::kHeaderSize;
    const auto quotedLength = IpHeaderLength(packet, quoted);
    FUZZ_CHECK(quotedLength.has_value());
    FUZZ_CHECK(fuzz::ByteAt(packet, quoted + 9) == platform::icmp::kProtocolIcmp);
    FUZZ_CHECK(AddressAt(packet, quoted + 16, sent.destination));
    FUZZ_CHECK(fuzz::QuotesOurEcho(packet, quoted + *quotedLength, sent));
    FUZZ_CHECK(AddressAt(packet, 12, outcome.from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so ASan sees any read past the end of the packet.
    const std::vector<std::uint8_t> copy(data, data + size);
    const Bytes packet(copy.data(), copy.size());
    const platform::icmp::SentEcho sent = fuzz::SentRequest();

    const platform::icmp::Outcome outcome = platform::icmp::ParseRawRead(packet, sent);
    fuzz::CheckAnyOutcome(outcome, sent, packet);
    if (outcome.verdict == platform::icmp::Verdict::Ignore) return 0;

    const auto header = IpHeaderLength(packet, 0);
    FUZZ_CHECK(header.has_value());
    FUZZ_CHECK(fuzz::ByteAt(packet, 9) == platform::icmp::kProtocolIcmp);
    if (outcome.verdict == platform::icmp::Verdict::Reply) {
        CheckReply(packet, *header, sent, outcome);
    } else {
        CheckError(packet, *header, sent, outcome);
    }
    return 0;
}
