// SPDX-License-Identifier: MIT
// The system calls the ICMP echo routines make, on their own socket or on
// the connection to the helper, called through one small table so that
// tests can make a single call fail in a way a real socket cannot be made
// to (a socket option refused, a receive error that repeats, no memory for
// a probe's buffers). The table holds the real calls unless a test has
// replaced it (tests/support/system_calls_override.h); the product never
// replaces it.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstddef>

namespace platform {

struct SystemCalls {
    int (*socket)(int domain, int type, int protocol);
    int (*setsockopt)(int fd, int level, int option, const void* value, socklen_t size);
    ssize_t (*sendto)(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t toSize);
    int (*getsockname)(int fd, sockaddr* address, socklen_t* size);
    ssize_t (*recvmsg)(int fd, msghdr* message, int flags);
    ssize_t (*send)(int fd, const void* data, size_t size, int flags);
    ssize_t (*recv)(int fd, void* data, size_t size, int flags);
    int (*ppoll)(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask);
    int (*close)(int fd);
    // A probe's receive buffers: memory for size bytes or nullptr, and
    // its release.
    void* (*allocate)(std::size_t size);
    void (*release)(void* memory);
};

// The table in use; each call sets errno as the real one does.
const SystemCalls& SystemCallsInUse();

// The real calls, for a test's table to fall through to.
const SystemCalls& RealSystemCalls();

// ppoll's time-out for a wait of this length (not negative).
inline timespec PollTimeout(std::chrono::nanoseconds wait) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
}

namespace detail {
// Puts table in use (nullptr: the real calls again) and gives the one it
// replaced. Tests only, through ScopedSystemCalls.
const SystemCalls* ReplaceSystemCalls(const SystemCalls* table);
}  // namespace detail

}  // namespace platform
