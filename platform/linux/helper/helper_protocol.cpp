// SPDX-License-Identifier: MIT
#include "platform/linux/helper/helper_protocol.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "byte_order/little_endian.h"
#include "platform/ip_status.h"
#include "platform/pingable_address.h"

namespace platform::helper_protocol {
namespace {

// The two magics differ in their third byte, so a request handed to ParseAnswer, or an answer
// handed to ParseRequest, is refused by StartsWith.
constexpr std::array<std::uint8_t, 4> kRequestMagic{'Q', 'V', 'Q', '1'};
constexpr std::array<std::uint8_t, 4> kAnswerMagic{'Q', 'V', 'A', '1'};

// Every length is checked before a field is read.
std::uint32_t Get16(Bytes bytes, std::size_t at) { return byte_order::little_endian::ReadClipped<2>(bytes, at); }
std::uint32_t Get32(Bytes bytes, std::size_t at) { return byte_order::little_endian::ReadClipped<4>(bytes, at); }

bool StartsWith(Bytes bytes, const std::array<std::uint8_t, 4>& magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// The helper's own check of the destination, by the rule the window's
// probe follows too: a client may send it anything.
RequestError CheckDestination(std::uint32_t destination) {
    switch (RefusalOf(destination)) {
        case AddressRefusal::NotAnAddress:
            return RequestError::NotAnAddress;
        case AddressRefusal::NoSingleHost:
            return RequestError::BadDestination;
        case AddressRefusal::None:
            break;
    }
    return RequestError::None;
}

bool ReservedAreZero(Bytes message) { return Get32(message, 16) == 0; }

}  // namespace

ParsedRequest ParseRequest(Bytes message) {
    ParsedRequest parsed;
    const auto refuse = [&parsed](RequestError error) {
        parsed.error = error;
        parsed.request = Request{};
        return parsed;
    };
    if (message.size() < kRequestHeaderSize) return refuse(RequestError::WrongSize);
    if (!StartsWith(message, kRequestMagic)) return refuse(RequestError::BadMagic);
    const std::size_t payloadSize = Get16(message, 20);
    if (message.size() != kRequestHeaderSize + payloadSize) return refuse(RequestError::WrongSize);
    if (payloadSize > kMaxPayload) return refuse(RequestError::PayloadTooLarge);

    Request& request = parsed.request;
    // As it lies in memory: byte 4 is the first octet on the wire.
    std::memcpy(&request.destination, message.data() + 4, sizeof request.destination);
    request.timeoutMs = Get32(message, 8);
    request.replySize = Get32(message, 12);
    request.payload = message.subspan(kRequestHeaderSize, payloadSize);

    if (request.replySize < kMinReplySize || request.replySize > kMaxReplySize) {
        return refuse(RequestError::BadReplySize);
    }
    if (request.timeoutMs > kMaxTimeoutMs) return refuse(RequestError::TimeoutTooLong);
    if (const RequestError error = CheckDestination(request.destination); error != RequestError::None) {
        return refuse(error);
    }
    if (!ReservedAreZero(message)) return refuse(RequestError::BadReserved);
    return parsed;
}

std::vector<std::uint8_t> EncodeRequest(const Request& request) {
    std::vector<std::uint8_t> out(kRequestMagic.begin(), kRequestMagic.end());
    out.reserve(kRequestHeaderSize + request.payload.size());
    std::array<std::uint8_t, 4> address{};
    std::memcpy(address.data(), &request.destination, address.size());
    out.insert(out.end(), address.begin(), address.end());
    byte_order::little_endian::Append<4>(out, request.timeoutMs);
    byte_order::little_endian::Append<4>(out, request.replySize);
    byte_order::little_endian::Append<4>(out, 0);  // reserved
    byte_order::little_endian::Append<2>(out, static_cast<std::uint32_t>(request.payload.size() & 0xFFFFu));
    out.insert(out.end(), request.payload.begin(), request.payload.end());
    return out;
}

std::int32_t StatusForRefusal(RequestError error) {
    switch (error) {
        case RequestError::NotAnAddress:
            return kNoRequestSent;
        case RequestError::BadDestination:
            return ip_status::kBadDestination;
        // None lands here too, so the result means something only for a request that was refused.
        default:
            return ip_status::kBadRequest;
    }
}

std::vector<std::uint8_t> EncodeAnswer(const Answer& answer) {
    std::vector<std::uint8_t> out(kAnswerMagic.begin(), kAnswerMagic.end());
    out.reserve(kAnswerHeaderSize + answer.record.size());
    out.push_back(static_cast<std::uint8_t>(answer.kind));
    out.push_back(static_cast<std::uint8_t>(answer.refusal));
    byte_order::little_endian::Append<2>(out, 0);
    byte_order::little_endian::Append<4>(out, answer.replies);
    byte_order::little_endian::Append<4>(out, static_cast<std::uint32_t>(answer.record.size()));
    out.insert(out.end(), answer.record.begin(), answer.record.end());
    return out;
}

std::optional<Answer> ParseAnswer(Bytes message) {
    if (message.size() < kAnswerHeaderSize || message.size() > kMaxAnswerSize) return std::nullopt;
    if (!StartsWith(message, kAnswerMagic)) return std::nullopt;
    // Relies on NoSocket being the last AnswerKind and NotAnAddress the last RequestError: a value
    // added after either is refused here until these bounds move with it. The casts below depend
    // on both checks.
    if (message[4] > static_cast<std::uint8_t>(AnswerKind::NoSocket)) return std::nullopt;
    if (message[5] > static_cast<std::uint8_t>(RequestError::NotAnAddress)) return std::nullopt;
    if (Get16(message, 6) != 0) return std::nullopt;
    const std::uint32_t recordSize = Get32(message, 12);
    if (message.size() != kAnswerHeaderSize + recordSize) return std::nullopt;
    Answer answer;
    answer.kind = static_cast<AnswerKind>(message[4]);
    answer.refusal = static_cast<RequestError>(message[5]);
    answer.replies = Get32(message, 8);
    answer.record = message.subspan(kAnswerHeaderSize);
    if (answer.replies > 1) return std::nullopt;
    return answer;
}

}  // namespace platform::helper_protocol
