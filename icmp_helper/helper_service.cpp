// SPDX-License-Identifier: MIT
#include "icmp_helper/helper_service.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/linux/helper/helper_protocol.h"

namespace icmp_helper {
namespace {

using Clock = std::chrono::steady_clock;
namespace protocol = platform::helper_protocol;

// Sends the answer before kSendLimit passes; false when the connection
// failed or stayed full until then. Sent with sendto, as read with
// recvfrom: the calls the seccomp filter allows on every architecture,
// which on some has no send or recv of its own.
bool SendAnswer(int connection, const protocol::Answer& answer) {
    const std::vector<std::uint8_t> message = protocol::EncodeAnswer(answer);
    const Clock::time_point deadline = Clock::now() + kSendLimit;
    for (;;) {
        if (sendto(connection, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT, nullptr, 0) >= 0) {
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return false;
        pollfd wanted{connection, POLLOUT, 0};
        if (poll(&wanted, 1, static_cast<int>(remaining.count())) < 0 && errno != EINTR) return false;
    }
}

// A refusal's record holds only its status.
bool SendRefusal(int connection, protocol::RequestError error) {
    std::array<std::uint8_t, protocol::kMinReplySize> record{};
    platform::engine::WriteStatusOnly(record.data(), record.size(), protocol::StatusForRefusal(error),
                                      platform::SocketKind::Raw);
    return SendAnswer(connection, protocol::Answer{protocol::AnswerKind::Refused, error, 0, record});
}

bool Probe(int connection, const platform::engine::EchoSocket& socket, const protocol::Request& request) {
    std::vector<std::uint8_t> record(request.replySize);
    const std::uint32_t replies = platform::engine::EchoOnSocket(
        socket, request.destination, request.payload.data(), static_cast<std::uint16_t>(request.payload.size()),
        nullptr, record.data(), request.replySize, request.timeoutMs);
    return SendAnswer(connection,
                      protocol::Answer{protocol::AnswerKind::Result, protocol::RequestError::None, replies, record});
}

// Refuses a malformed request, or probes once the spacing since the last
// probe has passed. False when the answer could not be sent.
bool AnswerRequest(int connection, const platform::engine::EchoSocket& socket, protocol::Bytes message,
                   Clock::time_point& nextProbeAllowed) {
    const protocol::ParsedRequest parsed = protocol::ParseRequest(message);
    // Returns before the spacing is touched, so a refusal neither waits nor delays the next probe.
    if (parsed.error != protocol::RequestError::None) return SendRefusal(connection, parsed.error);
    // Returns at once when that time has passed. After a probe started at 0 ms, a request at 1 ms
    // waits until 2, while one at 5 ms starts immediately and moves the mark to 7.
    std::this_thread::sleep_until(nextProbeAllowed);
    // Set before the probe runs, so the spacing counts from start to start and a slow probe adds
    // no further wait.
    nextProbeAllowed = Clock::now() + kMinProbeSpacing;
    return Probe(connection, socket, parsed.request);
}

enum class Wait { Readable, Idle, Failed };

Wait WaitForRequest(int connection) {
    // Fixed once before the loop, so interrupted polls cannot stretch the idle limit.
    const Clock::time_point deadline = Clock::now() + kIdleLimit;
    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) return Wait::Idle;
        pollfd wanted{connection, POLLIN, 0};
        const int ready = poll(&wanted, 1, static_cast<int>(remaining.count()));
        // poll also reports a hang-up or socket error this way; the recv that follows tells them
        // apart.
        if (ready > 0) return Wait::Readable;
        if (ready < 0 && errno != EINTR) return Wait::Failed;
    }
}

}  // namespace

bool SendHello(int connection, bool socketOpen) {
    protocol::Answer hello;
    hello.kind = socketOpen ? protocol::AnswerKind::Ready : protocol::AnswerKind::NoSocket;
    return SendAnswer(connection, hello);
}

ServiceEnd ServeRequests(int connection, const platform::engine::EchoSocket& socket) {
    // One more byte than the largest request, so a larger one shows as such.
    std::array<std::uint8_t, protocol::kMaxRequestSize + 1> message{};
    Clock::time_point nextProbeAllowed = Clock::now();
    for (;;) {
        switch (WaitForRequest(connection)) {
            case Wait::Readable:
                break;
            case Wait::Idle:
                return ServiceEnd::Idle;
            case Wait::Failed:
                return ServiceEnd::ConnectionFailed;
        }
        const ssize_t received = recvfrom(connection, message.data(), message.size(), MSG_DONTWAIT, nullptr, nullptr);
        if (received == 0) return ServiceEnd::HungUp;
        if (received < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return ServiceEnd::ConnectionFailed;
        }
        const protocol::Bytes request(message.data(), static_cast<std::size_t>(received));
        if (!AnswerRequest(connection, socket, request, nextProbeAllowed)) return ServiceEnd::ConnectionFailed;
    }
}

}  // namespace icmp_helper
