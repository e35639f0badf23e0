// SPDX-License-Identifier: MIT
#include "platform/linux/helper/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform::trust {
namespace {

// What is wrong with a step owned and moded as status is; empty when
// nothing is.
std::string OwnershipProblem(const struct stat& status) {
    // Root's files pass for every user. The effective user counts, not the real one, as its rights
    // are what the process acts with.
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
        return "owned by uid " + std::to_string(status.st_uid) + ", neither root nor the running user";
    }
    // Four octal digits and the final NUL take five bytes, as the mask keeps the value at 7777 or
    // below.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    // A sticky bit does not help: a folder of mode 1777 is refused here. When both bits are set,
    // only the wider one, others, is reported.
    if (status.st_mode & S_IWOTH) return std::string("writable by others (mode ") + mode + ")";
    if (status.st_mode & S_IWGRP) return std::string("writable by its group (mode ") + mode + ")";
    return {};
}

// The descriptor is -1, so a caller has nothing to close after a refusal. An empty path is shown
// as "/" to keep the message in its "<path>: <reason>" form.
TrustedFile Refuse(Verdict verdict, const std::string& path, const std::string& reason) {
    return {-1, verdict, (path.empty() ? std::string("/") : path) + ": " + reason};
}

// Checks one opened step; takes the descriptor's ownership.
TrustedFile Check(int fd, const std::string& path, bool last) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        close(fd);
        return Refuse(Verdict::Untrusted, path, std::strerror(error));
    }
    std::string problem;
    // Tested first only to name the cause: a link would also fail the folder or regular-file test
    // below, with a vaguer reason.
    if (S_ISLNK(status.st_mode)) {
        problem = "a symbolic link";
    } else if (!last && !S_ISDIR(status.st_mode)) {
        problem = "not a folder";
    } else if (last && !S_ISREG(status.st_mode)) {
        problem = "not a regular file";
    } else {
        problem = OwnershipProblem(status);
    }
    if (!problem.empty()) {
        close(fd);
        return Refuse(Verdict::Untrusted, path, problem);
    }
    return {fd, Verdict::Trusted, {}};
}

// The next step of path after offset, moving offset past it; empty at the
// end. Empty steps and "." are skipped.
std::string_view NextStep(std::string_view path, std::size_t& offset) {
    // For "/usr//lib/./x" with offset 1, successive calls give "usr", "lib" and "x". A ".." is
    // returned like any other name. The step is a view into path, so path must outlive it.
    while (offset < path.size()) {
        const std::size_t end = std::min(path.find('/', offset), path.size());
        const std::string_view step = path.substr(offset, end - offset);
        offset = end + 1;
        if (!step.empty() && step != ".") return step;
    }
    return {};
}

}  // namespace

// Holds one checked folder descriptor at a time and opens the next step relative to it, so no name
// is looked up again from the root after its folder has passed.
TrustedFile OpenTrusted(const std::string& absolutePath, FileUse use) {
    if (absolutePath.empty() || absolutePath.front() != '/') {
        return Refuse(Verdict::Missing, absolutePath, "not an absolute path");
    }
    // O_PATH asks for no read permission, so folders that may be searched but not listed can still
    // be walked.
    const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return Refuse(Verdict::Untrusted, "/", std::strerror(errno));
    TrustedFile current = Check(root, "/", false);
    if (current.verdict != Verdict::Trusted) return current;
    std::string walked;
    std::size_t offset = 1;
    std::string_view step = NextStep(absolutePath, offset);
    // Reached by paths such as "/" or "/./", which name no file.
    if (step.empty()) {
        close(current.fd);
        return Refuse(Verdict::Untrusted, "/", "not a regular file");
    }
    while (!step.empty()) {
        // Read one step ahead, because the last step gets other open flags and must be a regular
        // file, while those before it must be folders. A trailing slash adds no step.
        std::string_view next = NextStep(absolutePath, offset);
        // A last step opened for reading is opened without blocking, so a FIFO there cannot hang
        // the open before Check gets to refuse it.
        const bool last = next.empty();
        walked += '/';
        walked += step;
        // O_NOFOLLOW: a link at this step is opened as itself (O_PATH) or
        // refused (ELOOP), never followed.
        const int flags =
            O_NOFOLLOW | O_CLOEXEC | (last && use == FileUse::Read ? O_RDONLY | O_NOCTTY | O_NONBLOCK : O_PATH);
        // The step is copied into a string because a view has no terminating NUL.
        const int fd = openat(current.fd, std::string(step).c_str(), flags);
        const int error = errno;
        // Closed whether or not openat worked, which is why errno is saved first: every path from
        // here on owns at most the new descriptor.
        close(current.fd);
        if (fd < 0) {
            if (error == ENOENT) return Refuse(Verdict::Missing, walked, "does not exist");
            return Refuse(Verdict::Untrusted, walked, error == ELOOP ? "a symbolic link" : std::strerror(error));
        }
        current = Check(fd, walked, last);
        // Check has already closed the descriptor it refused.
        if (current.verdict != Verdict::Trusted) return current;
        step = next;
    }
    return current;
}

}  // namespace platform::trust
