// SPDX-License-Identifier: MIT
// A file descriptor owned by one object at a time: closed when the owner
// goes, or handed on by moving or release(). Every descriptor of the Linux
// layer and of the helper is held in one; it closes through the system-call
// table (system_calls.h), so that a test's table sees every close.
#pragma once

#include <utility>

#include "platform/linux/system_calls.h"

namespace platform {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    // Closes the descriptor held, if any, and holds fd instead.
    void reset(int fd = -1) { static_cast<void>(CloseHeld(std::exchange(fd_, fd))); }
    // Closes the descriptor held, if any; false when the system reported
    // an error closing it (it is released all the same).
    [[nodiscard]] bool close() { return CloseHeld(release()); }

private:
    static bool CloseHeld(int fd) { return fd < 0 || SystemCallsInUse().close(fd) == 0; }

    int fd_ = -1;
};

}  // namespace platform
