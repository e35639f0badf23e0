// SPDX-License-Identifier: MIT
#include "tests/hostile/responder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hostile {
namespace {

// Reads the child's first line, giving up after the time-out.
std::string ReadLine(int fd, int timeoutMs) {
    std::string line;
    char c = 0;
    while (line.size() < 64) {
        pollfd wanted{fd, POLLIN, 0};
        if (poll(&wanted, 1, timeoutMs) <= 0) break;
        // One byte at a time, so nothing past the newline is taken; end of file, as when the child
        // exits, also ends the line.
        if (read(fd, &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

}  // namespace

ResponderProcess::~ResponderProcess() { Stop(); }

void ResponderProcess::Stop() {
    // kill with 0 or -1 would signal a whole group of processes, so a child not started or already
    // stopped returns here.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string ResponderProcess::Start(const std::string& program) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::string("pipe2: ") + std::strerror(errno);
    pid_ = fork();
    if (pid_ < 0) return std::string("fork: ") + std::strerror(errno);
    if (pid_ == 0) {
        // Dies with the test, whichever way the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The copy on stdout lacks O_CLOEXEC, so it survives execl while the original pipe ends
        // close.
        dup2(out[1], STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), "120", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With our write end left open, a child that died early would show as a 5 s wait, not as end
    // of file.
    close(out[1]);
    const std::string line = ReadLine(out[0], 5000);
    close(out[0]);
    if (line != "ready") {
        Stop();
        return "the responder did not start (said \"" + line + "\")";
    }
    return {};
}

}  // namespace hostile
