// SPDX-License-Identifier: MIT
// Fuzzes the error-queue path of a datagram ICMP socket. Input layout:
// 2 bytes control length n (little-endian, clamped to what is there),
// 4 bytes destination from msg_name (as in sin_addr), n bytes of control
// data as recvmsg(MSG_ERRQUEUE) filled it, and the rest as the message data
// (the quoted echo header and payload).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/linux/icmp_packet.h"

namespace {

constexpr std::size_t kPrefixSize = 6;

// A heap copy whose end is the end of the allocation, so ASan sees any read
// past it, and whose start is one byte past an aligned address, so UBSan
// sees any cast that assumes cmsghdr alignment.
class MisalignedCopy {
public:
    MisalignedCopy(const std::uint8_t* data, std::size_t size) : storage_(size + 1) {
        for (std::size_t i = 0; i < size; ++i) storage_[i + 1] = data[i];
    }
    platform::icmp::Bytes bytes() const { return {storage_.data() + 1, storage_.size() - 1}; }

private:
    std::vector<std::uint8_t> storage_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kPrefixSize) return 0;
    std::size_t controlSize = data[0] | std::size_t{data[1]} << 8;
    const std::uint32_t destination = fuzz::AddressFromBytes(data + 2);
    const std::size_t rest = size - kPrefixSize;
    if (controlSize > rest) controlSize = rest;
    const MisalignedCopy control(data + kPrefixSize, controlSize);
    const std::vector<std::uint8_t> messageCopy(data + kPrefixSize + controlSize, data + size);
    const platform::icmp::Bytes message(messageCopy.data(), messageCopy.size());
    const platform::icmp::SentEcho sent = fuzz::SentRequest();

    const platform::icmp::Outcome outcome =
        platform::icmp::ParseErrorQueue(control.bytes(), message, destination, sent);
    fuzz::CheckAnyOutcome(outcome, sent, message);
    // The error queue never carries an echo reply.
    FUZZ_CHECK(outcome.verdict != platform::icmp::Verdict::Reply);
    if (outcome.verdict == platform::icmp::Verdict::Error) {
        // The kernel matches errors by identifier only: the parser must see
        // our destination and our sequence number in what was quoted.
        FUZZ_CHECK(destination == sent.destination);
        FUZZ_CHECK(fuzz::QuotesOurEcho(message, 0, sent));
    }
    return 0;
}
