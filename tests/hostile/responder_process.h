// SPDX-License-Identifier: MIT
// Runs the hostile responder as a child process of the test, in the test's
// current network namespace, and ends it (by its own PID) when destroyed.
#pragma once

#include <sys/types.h>

#include <string>

namespace hostile {

class ResponderProcess {
public:
    ResponderProcess() = default;
    ~ResponderProcess();
    ResponderProcess(const ResponderProcess&) = delete;
    ResponderProcess& operator=(const ResponderProcess&) = delete;

    // Starts the program and waits (at most 5 s) until it says it is ready.
    // Gives an empty string on success, else what went wrong.
    std::string Start(const std::string& program);

private:
    void Stop();
    pid_t pid_ = -1;
};

}  // namespace hostile
