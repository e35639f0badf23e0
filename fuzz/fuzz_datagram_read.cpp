// SPDX-License-Identifier: MIT
// Fuzzes the receive path of a datagram ICMP socket. Input layout: 4 bytes
// of sender address (as in sin_addr), then the ICMP header and data that
// the read returned.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/linux/icmp_packet.h"

namespace {
constexpr std::size_t kSourceSize = 4;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSourceSize) return 0;
    const std::uint32_t source = fuzz::AddressFromBytes(data);
    const std::vector<std::uint8_t> copy(data + kSourceSize, data + size);
    const platform::icmp::Bytes icmp(copy.data(), copy.size());
    const platform::icmp::SentEcho sent = fuzz::SentRequest();

    const platform::icmp::Outcome outcome = platform::icmp::ParseDatagramRead(icmp, source, sent);
    fuzz::CheckAnyOutcome(outcome, sent, icmp);
    if (outcome.verdict == platform::icmp::Verdict::Reply) {
        FUZZ_CHECK(source == sent.destination);
        FUZZ_CHECK(fuzz::ByteAt(icmp, 0) == platform::icmp::kEchoReply);
        FUZZ_CHECK(fuzz::ByteAt(icmp, 1) == 0);
        FUZZ_CHECK(fuzz::Word16At(icmp, 4) == sent.identifier);
        FUZZ_CHECK(fuzz::Word16At(icmp, 6) == sent.sequence);
        FUZZ_CHECK(outcome.data.data() == icmp.data() + platform::icmp::kHeaderSize);
    }
    return 0;
}
