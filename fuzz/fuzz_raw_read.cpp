// SPDX-License-Identifier: MIT
// Fuzzes the receive path of a raw ICMP socket: any bytes as the IPv4
// packet a read returned, against the one request we sent. Besides finding
// crashes and out-of-bounds reads, it checks that a verdict of Reply or Error
// is backed by the bytes themselves, read here independently of the parser,
// and that an error's status follows from its type and code alone.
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
    // The status depends on the type and code alone, never on the rest of
    // the packet (which words each pair gets is icmp_packet_test's).
    FUZZ_CHECK(outcome.status == platform::icmp::StatusForIcmpError(*type, *code));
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
