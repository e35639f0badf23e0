// SPDX-License-Identifier: MIT
#include "bench/bare_probe.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <ctime>

namespace bench {
namespace {

constexpr std::array<std::uint8_t, 5> kPayload{'h', 'e', 'l', 'l', 'o'};
constexpr std::size_t kHeaderSize = 8;
using Request = std::array<std::uint8_t, kHeaderSize + kPayload.size()>;

std::uint16_t Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += std::uint32_t{data[i]} << 8 | data[i + 1];
    if (size % 2 != 0) sum += std::uint32_t{data[size - 1]} << 8;
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

Request BuildRequest(std::uint16_t identifier, std::uint16_t sequence) {
    Request request{8,
                    0,
                    0,
                    0,
                    static_cast<std::uint8_t>(identifier >> 8),
                    static_cast<std::uint8_t>(identifier),
                    static_cast<std::uint8_t>(sequence >> 8),
                    static_cast<std::uint8_t>(sequence)};
    for (std::size_t i = 0; i < kPayload.size(); ++i) request[kHeaderSize + i] = kPayload[i];
    const std::uint16_t sum = Checksum(request.data(), request.size());
    request[2] = static_cast<std::uint8_t>(sum >> 8);
    request[3] = static_cast<std::uint8_t>(sum);
    return request;
}

// An echo reply to our identifier and sequence, read field by field from
// the ICMP header at offset (0 on datagram sockets, the IP header length
// on raw ones).
bool IsOurReply(const std::uint8_t* bytes, std::size_t size, std::size_t offset, std::uint16_t identifier,
                std::uint16_t sequence, bool checkIdentifier) {
    if (size < offset + kHeaderSize + kPayload.size()) return false;
    const std::uint8_t* icmp = bytes + offset;
    if (icmp[0] != 0 || icmp[1] != 0) return false;
    const std::uint16_t id = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
    const std::uint16_t seq = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
    return (!checkIdentifier || id == identifier) && seq == sequence;
}

std::size_t IpHeaderLength(const std::uint8_t* bytes, std::size_t size) {
    return size == 0 ? 0 : std::size_t{bytes[0] & 0x0Fu} * 4;
}

int RemainingMs(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
    return ms < 0 ? 0 : static_cast<int>(ms);
}

BareOutcome AwaitReply(int fd, SocketKind kind, std::uint16_t identifier, std::uint16_t sequence, int timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    std::array<std::uint8_t, 1500> buffer{};
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = poll(&waiting, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return {false, errno};
        if (ready == 0) return {};
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got < 0) return {false, errno};
        const auto size = static_cast<std::size_t>(got);
        // The kernel rewrites a datagram socket's identifier and delivers
        // only replies to it; a raw socket sees every ICMP packet.
        const bool ours =
            kind == SocketKind::Datagram
                ? IsOurReply(buffer.data(), size, 0, identifier, sequence, false)
                : IsOurReply(buffer.data(), size, IpHeaderLength(buffer.data(), size), identifier, sequence, true);
        if (ours) return {true, 0};
    }
}

}  // namespace

BareOutcome BareProbe(SocketKind kind, std::uint32_t destination, std::uint16_t sequence, int timeoutMs) {
    const int type = kind == SocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return {false, errno};
    const auto identifier = static_cast<std::uint16_t>(getpid());
    const Request request = BuildRequest(identifier, sequence);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    BareOutcome outcome;
    if (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        outcome.error = errno;
    } else {
        outcome = AwaitReply(fd, kind, identifier, sequence, timeoutMs);
    }
    close(fd);
    return outcome;
}

}  // namespace bench
