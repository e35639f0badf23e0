// SPDX-License-Identifier: MIT
// One echo probe on an open ICMP socket (see echo_engine.h). A request
// waits for its answer until a CLOCK_MONOTONIC deadline, so signals and
// foreign packets never stretch the wait past the time-out.
#include "platform/linux/echo_engine.h"

#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/ip_status.h"
#include "platform/linux/icmp_packet.h"
#include "platform/linux/system_calls.h"
#include "platform/pingable_address.h"

namespace platform::engine {

namespace {

namespace status = ip_status;
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC

const SystemCalls& Calls() { return SystemCallsInUse(); }

[[nodiscard]] bool EnableOption(int fd, int level, int option) {
    const int on = 1;
    return Calls().setsockopt(fd, level, option, &on, sizeof on) == 0;
}

}  // namespace

DatagramAttempt OpenDatagramSocket() {
    Descriptor fd(Calls().socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd.get() < 0) {
        const int error = errno;
        // EACCES: outside ping_group_range; EAFNOSUPPORT / EPROTONOSUPPORT: a
        // kernel without ping sockets. A raw socket may still be had with
        // CAP_NET_RAW. Anything else (EMFILE, ENFILE, ENOMEM, ENOBUFS) is
        // a shortage that a raw socket would meet as well.
        return {Descriptor{}, error == EACCES || error == EAFNOSUPPORT || error == EPROTONOSUPPORT};
    }
    // Without IP_RECVERR a datagram ICMP socket drops every ICMP error, and an
    // unreachable host would look like a time-out: such a socket is unusable.
    if (!EnableOption(fd.get(), SOL_IP, IP_RECVERR)) return {Descriptor{}, true};
    return {std::move(fd), false};
}

Descriptor OpenRawSocket() {
    Descriptor fd(Calls().socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd.get() < 0) return fd;
    // The filter only spares wake-ups: should the kernel refuse it, the
    // packet parser still rejects every foreign packet, so the socket serves.
    static_cast<void>(FilterRawSocket(fd.get()));
    return fd;
}

bool FilterRawSocket(int fd) {
    // A raw socket sees every ICMP packet of the namespace; let in only the
    // types that can answer an echo request (bit n set drops type n).
    icmp_filter filter{};
    filter.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                    (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    return Calls().setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) == 0;
}

namespace {

struct Result {
    icmp::Outcome outcome;
    Clock::duration elapsed{};
};

// Writes the reply record and, for an answer, its echoed data into the
// caller's area, never past its end.
void WriteRecord(std::span<std::uint8_t> area, const Result& result, SocketKind kind) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(result.elapsed).count();
    ReplyDetails details;
    details.Kind = kind;
    if (result.outcome.verdict == icmp::Verdict::Reply) {
        details.DataSize = static_cast<std::uint16_t>(EncodeReplyData(result.outcome.data, area));
    }
    ReplyRecord record;
    record.Address = result.outcome.from;
    record.Status = result.outcome.status;
    record.RoundTripTime = static_cast<std::int32_t>(micros / 1000);
    record.FurtherReplyFields = EncodeReplyDetails(details);
    EncodeReplyRecord(record, area);
}

icmp::Outcome Failure(std::int32_t code) {
    icmp::Outcome outcome;
    outcome.verdict = icmp::Verdict::Error;
    outcome.status = code;
    return outcome;
}

std::array<std::uint16_t, 2> RandomIdentifierAndSequence() {
    std::array<std::uint16_t, 2> values{};
    if (getrandom(values.data(), sizeof values, GRND_NONBLOCK) != sizeof values) {
        const auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
        values = {static_cast<std::uint16_t>(now ^ static_cast<std::uint64_t>(getpid())),
                  static_cast<std::uint16_t>(now >> 16)};
    }
    return values;
}

// Sets the caller's per-request options; false when the kernel refuses one
// (a TTL of 0, say), in which case nothing may be sent.
[[nodiscard]] bool ApplyOptions(int fd, const IpOptionInformation* options) {
    if (options == nullptr) return true;
    const int ttl = options->Ttl;
    const int tos = options->Tos;
    return Calls().setsockopt(fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) == 0 &&
           Calls().setsockopt(fd, SOL_IP, IP_TOS, &tos, sizeof tos) == 0;
}

// Sends the request, again when a signal interrupted the call; gives 0 or
// the errno of the failed send.
int SendRequest(int fd, std::uint32_t destination, icmp::Bytes packet) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = destination;
    for (;;) {
        if (Calls().sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                           sizeof address) >= 0) {
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

// The identifier the kernel gave a datagram socket: its local "port".
bool KernelIdentifier(int fd, std::uint16_t& identifier) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (Calls().getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    identifier = ntohs(local.sin_port);
    return true;
}

enum class ReadState {
    Packet,  // a message was read
    Empty,   // nothing waiting, or a signal came first
    Failed,  // the read failed with another error
};

// One probe's receive buffers: room for the largest datagram. They live on
// the heap, not the stack: the helper runs under whatever stack limit its
// user gave it (ulimit -s), and some limits are smaller than these.
struct Buffers {
    std::array<std::uint8_t, 65536> data;
    alignas(cmsghdr) std::array<std::uint8_t, 512> control;
};

static_assert(std::is_trivially_destructible_v<Buffers>);

// Buffers from the table's allocator, or nullptr when it has no memory.
Buffers* NewBuffers() {
    void* memory = Calls().allocate(sizeof(Buffers));
    return memory == nullptr ? nullptr : new (memory) Buffers;
}

struct ReleaseBuffers {
    void operator()(Buffers* buffers) const { Calls().release(buffers); }
};

// Reads one waiting packet (or error-queue message) without blocking and
// decides what it means for our request.
ReadState ReadOne(const EchoSocket& endpoint, const icmp::SentEcho& sent, bool errorQueue, Buffers& buffers,
                  icmp::Outcome& outcome) {
    sockaddr_in from{};
    iovec vector{buffers.data.data(), buffers.data.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = buffers.control.data();
    message.msg_controllen = buffers.control.size();
    const ssize_t received =
        Calls().recvmsg(endpoint.fd.get(), &message, MSG_DONTWAIT | (errorQueue ? MSG_ERRQUEUE : 0));
    if (received < 0) {
        // EAGAIN (Linux's EWOULDBLOCK): nothing waits; EINTR: a signal came.
        return errno == EAGAIN || errno == EINTR ? ReadState::Empty : ReadState::Failed;
    }
    // A datagram larger than the buffer cannot be our answer.
    if (message.msg_flags & MSG_TRUNC) return ReadState::Packet;
    const icmp::Bytes bytes(buffers.data.data(), static_cast<std::size_t>(received));
    const std::uint32_t source = message.msg_namelen >= sizeof from ? from.sin_addr.s_addr : 0;
    if (errorQueue) {
        const icmp::Bytes control(buffers.control.data(), message.msg_controllen);
        outcome = icmp::ParseErrorQueue(control, bytes, source, sent);
    } else if (endpoint.kind == SocketKind::Datagram) {
        outcome = icmp::ParseDatagramRead(bytes, source, sent);
    } else {
        outcome = icmp::ParseRawRead(bytes, sent);
    }
    return ReadState::Packet;
}

struct Readiness {
    bool waited = false;        // false: the wait itself failed
    bool errorPending = false;  // poll saw POLLERR: the error queue holds something
};

// The kernel lets a poll wake up to about a thousandth of its time-out late
// (more for niced processes), so a long wait ends one percent early and the
// loop waits again for what is left: a few wake-ups, and the deadline holds
// to within the timer slack.
Readiness WaitReadable(int fd, Clock::duration remaining) {
    constexpr auto kFineWait = std::chrono::milliseconds(5);
    if (remaining > kFineWait) remaining -= remaining / 100;
    const timespec timeout = PollTimeout(remaining);
    pollfd wanted{fd, POLLIN, 0};
    const int ready = Calls().ppoll(&wanted, 1, &timeout, nullptr);
    return {ready >= 0 || errno == EINTR, ready > 0 && (wanted.revents & POLLERR) != 0};
}

// A plain read fails once with the pending socket error an ICMP error set
// (the kernel clears it as it reports it); the error itself still arrives
// as a packet on a raw socket and on the error queue of a datagram one. A
// second failure with no message read in between is the socket itself
// failing, and waiting on would only spin until the deadline.
constexpr int kFailedReadsBeforeGivingUp = 2;

// Reads until our answer, a failure, or the deadline; every foreign packet
// and every signal goes back to waiting for what is left of the time-out.
// A datagram socket's error queue is read only once poll or a failed read
// says it holds something, which spares a system call per probe when the
// answer is there.
icmp::Outcome AwaitAnswer(const EchoSocket& endpoint, const icmp::SentEcho& sent, Clock::time_point deadline,
                          Buffers& buffers) {
    bool errorPending = false;
    int failedReads = 0;  // since a message was last read
    for (;;) {
        bool drained = true;
        for (const bool errorQueue : {false, true}) {
            if (errorQueue && !errorPending) continue;
            icmp::Outcome outcome;
            const ReadState state = ReadOne(endpoint, sent, errorQueue, buffers, outcome);
            if (state == ReadState::Failed) {
                if (++failedReads >= kFailedReadsBeforeGivingUp) return Failure(status::kGeneralFailure);
                if (endpoint.kind == SocketKind::Datagram) errorPending = true;
                continue;
            }
            if (errorQueue) errorPending = state == ReadState::Packet;
            if (state == ReadState::Packet) {
                failedReads = 0;
                if (outcome.verdict != icmp::Verdict::Ignore) return outcome;
                drained = false;
            }
        }
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero()) return Failure(status::kRequestTimedOut);
        if (!drained) continue;
        const Readiness readiness = WaitReadable(endpoint.fd.get(), remaining);
        if (!readiness.waited) return Failure(status::kGeneralFailure);
        errorPending = readiness.errorPending && endpoint.kind == SocketKind::Datagram;
    }
}

}  // namespace

bool WriteStatusOnly(void* replyBuffer, std::uint32_t replySize, std::int32_t status, SocketKind kind) {
    const std::span<std::uint8_t> area(static_cast<std::uint8_t*>(replyBuffer), replyBuffer ? replySize : 0);
    if (area.size() < reply_layout::kStatusEnd) return false;
    Result result;
    result.outcome = Failure(status);
    WriteRecord(area, result, kind);
    return true;
}

std::uint32_t EchoOnSocket(const EchoSocket& socket, std::uint32_t destination, const void* requestData,
                           std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                           std::uint32_t replySize, std::uint32_t timeoutMs) {
    const std::span<std::uint8_t> area(static_cast<std::uint8_t*>(replyBuffer), replyBuffer ? replySize : 0);
    if (area.size() < reply_layout::kStatusEnd) return 0;

    const icmp::Bytes payload(static_cast<const std::uint8_t*>(requestData), requestData ? requestSize : 0);
    const auto [identifier, sequence] = RandomIdentifierAndSequence();
    icmp::SentEcho sent{destination, identifier, sequence, payload};
    Result result;
    const auto finish = [&](const icmp::Outcome& outcome) {
        result.outcome = outcome;
        WriteRecord(area, result, socket.kind);
        return outcome.verdict == icmp::Verdict::Reply ? 1u : 0u;
    };

    if (socket.fd.get() < 0 || (requestData == nullptr && requestSize > 0)) {
        return finish(Failure(status::kGeneralFailure));
    }
    if (replySize < reply_layout::kMinimumExtra + std::size_t{requestSize}) {
        return finish(Failure(status::kBufferTooSmall));
    }
    // Sends nothing where no single host could answer: a multicast group,
    // 240/4 or the limited broadcast, or 0.0.0.0, which would reach this
    // host.
    if (RefusalOf(destination) != AddressRefusal::None) return finish(Failure(status::kBadDestination));

    // Had before anything is sent, so that a shortage sends nothing.
    const std::unique_ptr<Buffers, ReleaseBuffers> buffers(NewBuffers());
    if (!buffers) return finish(Failure(status::kNoResources));

    if (!ApplyOptions(socket.fd.get(), requestOptions)) return finish(Failure(status::kBadOption));
    const std::vector<std::uint8_t> packet = icmp::BuildEchoRequest(identifier, sequence, payload);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    if (const int error = SendRequest(socket.fd.get(), destination, packet); error != 0) {
        result.elapsed = Clock::now() - start;
        return finish(Failure(icmp::StatusForSendErrno(error)));
    }
    if (socket.kind == SocketKind::Datagram && !KernelIdentifier(socket.fd.get(), sent.identifier)) {
        return finish(Failure(status::kGeneralFailure));
    }
    const icmp::Outcome outcome = AwaitAnswer(socket, sent, deadline, *buffers);
    result.elapsed = Clock::now() - start;
    return finish(outcome);
}

}  // namespace platform::engine
