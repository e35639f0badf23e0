// SPDX-License-Identifier: MIT
// Stand-ins for quorvale-icmp-helper that break the protocol in one way
// each, chosen at build time (QUORVALE_MISBEHAVIOUR), so the window's end
// can be shown to give a defined status and leave nothing behind.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/linux/helper/helper_protocol.h"

namespace protocol = platform::helper_protocol;

namespace {

enum class Misbehaviour {
    ExitsAtOnce,
    SaysNoSocket,
    DiesMidProbe,
    Hangs,
    AnswersGarbage,
    ForgesSuccess,
    Echoes,
    SendsShortSuccess,         // announces the whole payload, holds part of it
    CountsAFailureAsReply,     // a time-out with a reply count of 1
    CountsSuccessAsNone,       // our echo with a reply count of 0
    SendsOversizedRecord,      // our echo, in a record larger than asked for
    AnnouncesMoreThanItHolds,  // ends right after the whole payload, DataSize larger
};

constexpr Misbehaviour kMisbehaviour = Misbehaviour::QUORVALE_MISBEHAVIOUR;
constexpr int kFd = protocol::kConnectionFd;
// The record's layout (platform/reply_record.h and, for the further fields,
// platform/linux/reply_details.h), as literal offsets.
constexpr std::size_t kStatusAt = 4;
constexpr std::size_t kDataSizeAt = 12;
constexpr std::size_t kDataAt = 32;

void Send(const protocol::Answer& answer) {
    const std::vector<std::uint8_t> bytes = protocol::EncodeAnswer(answer);
    (void)!send(kFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A record of the given size whose Success carries the request's payload
// (or, unless withOurData, other bytes), announced at its full size. Bytes
// past the data read 0x5A.
std::vector<std::uint8_t> SuccessRecord(const protocol::Request& request, std::size_t size, bool withOurData) {
    std::vector<std::uint8_t> record(size, 0);
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(std::min(size, kDataAt)), record.end(), 0x5A);
    record[kDataSizeAt] = static_cast<std::uint8_t>(request.payload.size());
    for (std::size_t i = 0; i < request.payload.size() && kDataAt + i < size; ++i) {
        record[kDataAt + i] = withOurData ? request.payload[i] : static_cast<std::uint8_t>(request.payload[i] ^ 0xFF);
    }
    return record;
}

void AnswerWith(const std::vector<std::uint8_t>& record, std::uint32_t replies) {
    protocol::Answer answer;
    answer.replies = replies;
    answer.record = record;
    Send(answer);
}

void Misbehave(const protocol::Request& request) {
    const std::size_t whole = kDataAt + request.payload.size();
    if (request.replySize < whole) return;
    switch (kMisbehaviour) {
        case Misbehaviour::ForgesSuccess:
            return AnswerWith(SuccessRecord(request, request.replySize, /*withOurData=*/false), 1);
        case Misbehaviour::Echoes:
            return AnswerWith(SuccessRecord(request, request.replySize, true), 1);
        case Misbehaviour::SendsShortSuccess:
            // Two bytes of the payload missing, though DataSize counts them.
            return AnswerWith(SuccessRecord(request, whole - 2, true), 1);
        case Misbehaviour::CountsAFailureAsReply: {
            std::vector<std::uint8_t> record(request.replySize, 0);
            record[kStatusAt] = 11010 & 0xFF;  // Request Timed Out, little-endian
            record[kStatusAt + 1] = 11010 >> 8;
            return AnswerWith(record, 1);
        }
        case Misbehaviour::CountsSuccessAsNone:
            return AnswerWith(SuccessRecord(request, request.replySize, true), 0);
        case Misbehaviour::SendsOversizedRecord:
            return AnswerWith(SuccessRecord(request, request.replySize + 16, true), 1);
        case Misbehaviour::AnnouncesMoreThanItHolds: {
            // Every byte we sent is there, and the record ends with it; the
            // DataSize claims two more.
            std::vector<std::uint8_t> record = SuccessRecord(request, whole, true);
            record[kDataSizeAt] = static_cast<std::uint8_t>(request.payload.size() + 2);
            return AnswerWith(record, 1);
        }
        default:
            return;
    }
}

}  // namespace

int main() {
    if (kMisbehaviour == Misbehaviour::ExitsAtOnce) return 1;
    protocol::Answer hello;
    hello.kind =
        kMisbehaviour == Misbehaviour::SaysNoSocket ? protocol::AnswerKind::NoSocket : protocol::AnswerKind::Ready;
    Send(hello);
    std::array<std::uint8_t, protocol::kMaxRequestSize> message{};
    for (;;) {
        const ssize_t received = recv(kFd, message.data(), message.size(), 0);
        if (received <= 0) return 0;
        const auto parsed = protocol::ParseRequest({message.data(), static_cast<std::size_t>(received)});
        switch (kMisbehaviour) {
            case Misbehaviour::DiesMidProbe:
                return 3;
            case Misbehaviour::Hangs:
                // Ended by the window's SIGKILL long before this.
                sleep(60);
                return 0;
            case Misbehaviour::AnswersGarbage: {
                const std::uint8_t garbage[] = {'Q', 'V', 'A', '1', 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
                (void)!send(kFd, garbage, sizeof garbage, MSG_NOSIGNAL);
                break;
            }
            default:
                Misbehave(parsed.request);
                break;
        }
    }
}
