// SPDX-License-Identifier: MIT
// Fuzzes the helper's request parser, which reads what any local user may
// send it: any bytes give either a refusal with no view into the input, or
// a request within every bound whose payload lies inside the input and
// whose encoding gives the input back exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "icmp_helper/helper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so ASan sees any read past the end.
    const std::vector<std::uint8_t> copy(data, data + size);
    const icmp_helper::Bytes message(copy.data(), copy.size());
    const icmp_helper::ParsedRequest parsed = icmp_helper::ParseRequest(message);
    if (parsed.error != icmp_helper::RequestError::None) {
        FUZZ_CHECK(parsed.request.payload.empty());
        FUZZ_CHECK(icmp_helper::StatusForRefusal(parsed.error) >= 11001);
        return 0;
    }
    const icmp_helper::Request& request = parsed.request;
    FUZZ_CHECK(request.payload.size() <= icmp_helper::kMaxPayload);
    FUZZ_CHECK(request.replySize >= icmp_helper::kMinReplySize && request.replySize <= icmp_helper::kMaxReplySize);
    FUZZ_CHECK(request.timeoutMs <= icmp_helper::kMaxTimeoutMs);
    FUZZ_CHECK(copy[4] < 224);
    FUZZ_CHECK(!request.hasOptions || request.ttl != 0);
    FUZZ_CHECK(fuzz::LiesWithin(request.payload, message));
    const std::vector<std::uint8_t> encoded = icmp_helper::EncodeRequest(request);
    FUZZ_CHECK(encoded == copy);
    return 0;
}
