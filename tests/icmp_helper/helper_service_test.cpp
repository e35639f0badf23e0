// SPDX-License-Identifier: MIT
// The helper's service loop on a connection whose window end a test holds:
// how it ends when the window stops reading its answers. The probes go to a
// closed socket (descriptor -1), so each answer is an immediate General
// Failure and nothing reaches a network.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <vector>

#include "icmp_helper/helper_service.h"
#include "platform/linux/helper/helper_protocol.h"

namespace {

namespace protocol = platform::helper_protocol;

// How long the test waits for the loop to end: its send limit and a margin
// well inside the idle limit, which a loop blocked in a send never reaches.
constexpr auto kEndWithin = icmp_helper::kSendLimit + std::chrono::seconds(2);
static_assert(kEndWithin < icmp_helper::kIdleLimit);

// Requests for the largest reply record, so that few unread answers fill
// the connection.
std::vector<std::uint8_t> LargestAnswerRequest() {
    protocol::Request request;
    request.destination = htonl(INADDR_LOOPBACK);
    request.timeoutMs = 1;
    request.replySize = protocol::kMaxReplySize;
    return protocol::EncodeRequest(request);
}

TEST(HelperService, EndsWhenTheWindowStopsReadingItsAnswers) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const int window = pair[0];
    const int helper = pair[1];
    auto served = std::async(std::launch::async, [helper] {
        return icmp_helper::ServeRequests(helper, {platform::Descriptor{}, platform::SocketKind::Raw});
    });

    // Keep asking, never read: bounded in count, and over once a request has
    // found no room for a while (the helper is stuck on an answer).
    const std::vector<std::uint8_t> request = LargestAnswerRequest();
    for (int sent = 0; sent < 2000; ++sent) {
        pollfd room{window, POLLOUT, 0};
        if (poll(&room, 1, 200) <= 0) break;
        if (send(window, request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN) break;
        if (served.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    }

    const bool ended = served.wait_for(kEndWithin) == std::future_status::ready;
    close(window);  // frees a loop that is still stuck, so the test itself ends
    EXPECT_TRUE(ended) << "the helper was still sending after " << kEndWithin.count() << " s";
    EXPECT_EQ(served.get(), icmp_helper::ServiceEnd::ConnectionFailed);
    close(helper);
}

}  // namespace
