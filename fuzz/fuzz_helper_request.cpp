// SPDX-License-Identifier: MIT
// Fuzzes the helper's request parser, which reads what any local user may
// send it: any bytes give either a refusal with no view into the input and
// a defined status, or a request within every bound, to an address the
// window would ping too, whose payload lies inside the input and whose
// encoding gives the input back exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "platform/linux/helper/helper_protocol.h"

namespace protocol = platform::helper_protocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so ASan sees any read past the end.
    const std::vector<std::uint8_t> copy(data, data + size);
    const protocol::Bytes message(copy.data(), copy.size());
    const protocol::ParsedRequest parsed = protocol::ParseRequest(message);
    if (parsed.error != protocol::RequestError::None) {
        FUZZ_CHECK(parsed.request.payload.empty());
        const std::int32_t status = protocol::StatusForRefusal(parsed.error);
        FUZZ_CHECK(status == protocol::kNoRequestSent || (status >= 11001 && status <= 11050));
        return 0;
    }
    const protocol::Request& request = parsed.request;
    FUZZ_CHECK(request.payload.size() <= protocol::kMaxPayload);
    FUZZ_CHECK(request.replySize >= protocol::kMinReplySize && request.replySize <= protocol::kMaxReplySize);
    FUZZ_CHECK(request.timeoutMs <= protocol::kMaxTimeoutMs);
    FUZZ_CHECK(copy[4] < 224);
    // Neither of the addresses the window refuses reaches a probe.
    FUZZ_CHECK(request.destination != 0 && request.destination != 0xFFFFFFFFu);
    FUZZ_CHECK(copy[16] == 0 && copy[17] == 0 && copy[18] == 0 && copy[19] == 0);
    FUZZ_CHECK(fuzz::LiesWithin(request.payload, message));
    const std::vector<std::uint8_t> encoded = protocol::EncodeRequest(request);
    FUZZ_CHECK(encoded == copy);
    return 0;
}
