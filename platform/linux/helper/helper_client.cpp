// SPDX-License-Identifier: MIT
#include "platform/linux/helper/helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ip_status.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/echo_engine.h"
#include "platform/linux/helper/helper_protocol.h"
#include "platform/linux/helper/trusted_file.h"
#include "platform/linux/reply_details.h"
#include "platform/linux/system_calls.h"

namespace platform::helper {
namespace {

using Clock = std::chrono::steady_clock;
namespace protocol = ::platform::helper_protocol;

// Where the file to run sits in the child until its exec: the first
// descriptor above the connection. The exec goes through /proc/self/fd, so
// what runs is the file that was checked even if its path now names another;
// the helper closes the descriptor as it starts.
constexpr int kProgramFd = protocol::kConnectionFd + 1;

// Starts the checked program (programFd) with the child end as descriptor
// 3, /dev/null as standard input and output, no other descriptor but the
// program's own until it runs, no environment, and default signal
// handling. Gives its PID, or -1. programFd must lie above kProgramFd, so
// that neither copy overwrites the other.
pid_t Spawn(int programFd, int childEnd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    const bool prepared = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                          posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
                          posix_spawn_file_actions_adddup2(&actions, childEnd, protocol::kConnectionFd) == 0 &&
                          posix_spawn_file_actions_adddup2(&actions, programFd, kProgramFd) == 0 &&
                          posix_spawn_file_actions_addclosefrom_np(&actions, kProgramFd + 1) == 0 &&
                          posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                          posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
                          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t pid = -1;
    if (prepared) {
        std::string name(kProgramName);
        char* arguments[] = {name.data(), nullptr};
        char* environment[] = {nullptr};
        const std::string checked = "/proc/self/fd/" + std::to_string(kProgramFd);
        if (posix_spawn(&pid, checked.c_str(), &actions, &attributes, arguments, environment) != 0) pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void Explain(std::string* problem, std::string text) {
    if (problem != nullptr) *problem = std::move(text);
}

// Reads one whole answer before the deadline. Empty when none came: the
// helper hung up, the deadline passed, or the message was too large.
std::vector<std::uint8_t> ReadAnswer(int fd, Clock::time_point deadline) {
    std::vector<std::uint8_t> message(protocol::kMaxAnswerSize);
    for (;;) {
        const ssize_t received = SystemCallsInUse().recv(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (received > 0 && static_cast<std::size_t>(received) <= message.size()) {
            message.resize(static_cast<std::size_t>(received));
            return message;
        }
        if (received >= 0 || (errno != EAGAIN && errno != EINTR)) return {};
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero()) return {};
        const timespec timeout = PollTimeout(remaining);
        pollfd wanted{fd, POLLIN, 0};
        if (SystemCallsInUse().ppoll(&wanted, 1, &timeout, nullptr) < 0 && errno != EINTR) return {};
    }
}

// Whether a parsed answer is one the helper could truthfully give to this
// request: a Result or Refused record that fits, whose reply count agrees
// with its status, and whose Success carries exactly the data we sent.
bool IsCredible(const protocol::Answer& answer, std::uint32_t askedReplySize, protocol::Bytes payload) {
    if (answer.kind != protocol::AnswerKind::Result && answer.kind != protocol::AnswerKind::Refused) return false;
    if (answer.record.size() < protocol::kMinReplySize || answer.record.size() > askedReplySize) return false;
    const ReplyRecord record = DecodeReplyRecord(answer.record);
    const bool success = record.Status == 0;
    if (success != (answer.replies == 1)) return false;
    if (!success) return true;
    if (answer.kind != protocol::AnswerKind::Result) return false;
    // The whole payload must be there, announced at its exact size.
    return DecodeReplyDetails(record.FurtherReplyFields).DataSize == payload.size() &&
           std::ranges::equal(DecodeReplyData(answer.record), payload);
}

std::uint32_t Fail(Connection& connection, void* replyBuffer, std::uint32_t replySize) {
    connection.broken = true;
    engine::WriteStatusOnly(replyBuffer, replySize, ip_status::kGeneralFailure, SocketKind::Raw);
    return 0;
}

}  // namespace

bool Start(const std::string& program, Connection& connection, std::string* problem) {
    connection = Connection{};
    if (program.empty()) return false;
    trust::TrustedFile checked = trust::OpenTrusted(program, trust::FileUse::Run);
    if (checked.verdict != trust::Verdict::Trusted) {
        Explain(problem, checked.problem + "; the helper is not run");
        return false;
    }
    Descriptor programFd = std::move(checked.fd);
    // Above the descriptor the spawn copies it to (see Spawn).
    Descriptor runnable(fcntl(programFd.get(), F_DUPFD_CLOEXEC, kProgramFd + 1));
    programFd.reset();
    int pair[2];
    if (runnable.get() < 0 || socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        Explain(problem, program + ": " + std::strerror(errno));
        return false;
    }
    Descriptor ours(pair[0]);
    Descriptor pairEnd(pair[1]);
    // Above descriptor 3, so that the spawn's dup2 always makes a copy
    // (which drops close-on-exec) instead of keeping a descriptor that
    // happens to be 3 already.
    Descriptor theirs(fcntl(pairEnd.get(), F_DUPFD_CLOEXEC, protocol::kConnectionFd + 1));
    pairEnd.reset();
    if (theirs.get() < 0) {
        Explain(problem, program + ": " + std::strerror(errno));
        return false;
    }
    const Clock::time_point deadline = Clock::now() + kStartLimit;
    connection.pid = Spawn(runnable.get(), theirs.get());
    runnable.reset();
    if (connection.pid < 0) {
        Explain(problem, program + ": could not be started");
        return false;
    }
    connection.fd = std::move(ours);
    theirs.reset();  // the helper holds its end now; ours sees it hang up
    const std::vector<std::uint8_t> hello = ReadAnswer(connection.fd.get(), deadline);
    const auto answer = protocol::ParseAnswer(hello);
    if (!answer || answer->kind != protocol::AnswerKind::Ready || !answer->record.empty()) {
        Stop(connection);
        Explain(problem, answer && answer->kind == protocol::AnswerKind::NoSocket
                             ? program + ": could not open a raw ICMP socket (it needs cap_net_raw=p)"
                             : program + ": did not start as a helper should");
        return false;
    }
    return true;
}

std::uint32_t Echo(Connection& connection, std::uint32_t destination, const void* requestData,
                   std::uint16_t requestSize, const IpOptionInformation* requestOptions, void* replyBuffer,
                   std::uint32_t replySize, std::uint32_t timeoutMs) {
    if (replyBuffer == nullptr || replySize < protocol::kMinReplySize) return 0;
    if (connection.fd.get() < 0 || connection.broken || (requestData == nullptr && requestSize > 0)) {
        return Fail(connection, replyBuffer, replySize);
    }
    // The helper sets no IP options: its filter allows no socket option
    // once it serves, and the window never asks for one.
    if (requestOptions != nullptr) {
        engine::WriteStatusOnly(replyBuffer, replySize, ip_status::kBadOption, SocketKind::Raw);
        return 0;
    }
    protocol::Request request;
    request.destination = destination;
    // The helper waits at most kMaxTimeoutMs; a longer time-out is cut to it.
    request.timeoutMs = std::min(timeoutMs, protocol::kMaxTimeoutMs);
    request.replySize = std::min(replySize, protocol::kMaxReplySize);
    request.payload = protocol::Bytes(static_cast<const std::uint8_t*>(requestData), requestData ? requestSize : 0);

    const std::vector<std::uint8_t> message = protocol::EncodeRequest(request);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.timeoutMs) + kAnswerSlack;
    if (SystemCallsInUse().send(connection.fd.get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        static_cast<ssize_t>(message.size())) {
        return Fail(connection, replyBuffer, replySize);
    }
    const std::vector<std::uint8_t> reply = ReadAnswer(connection.fd.get(), deadline);
    const auto answer = protocol::ParseAnswer(reply);
    if (!answer || !IsCredible(*answer, request.replySize, request.payload)) {
        return Fail(connection, replyBuffer, replySize);
    }
    auto* area = static_cast<std::uint8_t*>(replyBuffer);
    std::fill_n(area, std::min<std::size_t>(replySize, reply_layout::kData), std::uint8_t{0});
    std::copy(answer->record.begin(), answer->record.end(), area);
    return answer->replies;
}

Connection::Connection(Connection&& other) noexcept
    : fd(std::move(other.fd)), pid(std::exchange(other.pid, -1)), broken(std::exchange(other.broken, false)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        fd = std::move(other.fd);
        pid = std::exchange(other.pid, -1);
        broken = std::exchange(other.broken, false);
    }
    return *this;
}

void Stop(Connection& connection) {
    connection.fd.reset();
    if (connection.pid > 0) {
        // Our own child, not yet reaped, so the PID is still its.
        kill(connection.pid, SIGKILL);
        while (waitpid(connection.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    connection = Connection{};
}

}  // namespace platform::helper
