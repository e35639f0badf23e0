// SPDX-License-Identifier: MIT
// Stand-ins for quorvale-icmp-helper that break the protocol in one way
// each, chosen at build time (QUORVALE_MISBEHAVIOUR), so the window's end
// can be shown to give a defined status and leave nothing behind.
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/linux/helper_protocol.h"

namespace protocol = platform::helper_protocol;

namespace {

enum class Misbehaviour { ExitsAtOnce, SaysNoSocket, DiesMidProbe, Hangs, AnswersGarbage, ForgesSuccess, Echoes };

constexpr Misbehaviour kMisbehaviour = Misbehaviour::QUORVALE_MISBEHAVIOUR;
constexpr int kFd = protocol::kConnectionFd;

void Send(const protocol::Answer& answer) {
    const std::vector<std::uint8_t> bytes = protocol::EncodeAnswer(answer);
    (void)!send(kFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A Result whose record claims Success for the request.
void AnswerSuccess(const protocol::Request& request, bool withOurData) {
    std::vector<std::uint8_t> record(request.replySize, 0);
    if (record.size() < 32 + request.payload.size()) return;
    record[12] = static_cast<std::uint8_t>(request.payload.size());
    for (std::size_t i = 0; i < request.payload.size(); ++i) {
        record[32 + i] = withOurData ? request.payload[i] : static_cast<std::uint8_t>(request.payload[i] ^ 0xFF);
    }
    protocol::Answer answer;
    answer.replies = 1;
    answer.record = record;
    Send(answer);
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
            case Misbehaviour::ForgesSuccess:
                AnswerSuccess(parsed.request, /*withOurData=*/false);
                break;
            case Misbehaviour::Echoes:
                AnswerSuccess(parsed.request, /*withOurData=*/true);
                break;
            default:
                return 0;
        }
    }
}
