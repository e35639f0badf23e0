// SPDX-License-Identifier: MIT
#include "platform/linux/helper/trusted_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::trust {
namespace {

// Where a step lies on the walk: the file itself, the folder holding it,
// or a folder further up.
enum class Step { File, FolderOfFile, FolderFurtherUp };

// What is wrong with a step owned and moded as status is; empty when
// nothing is. A sticky folder that others may write (/tmp, 1777) is passed
// on the way to a folder below it: there only an entry's owner may rename
// or remove it, and that folder is checked in turn, so nobody else can put
// another in its place. What lies directly in such a folder is not passed.
std::string OwnershipProblem(const struct stat& status, Step step) {
    if (status.st_uid != 0 && status.st_uid != geteuid()) {
        return "owned by uid " + std::to_string(status.st_uid) + ", neither root nor the running user";
    }
    if (step == Step::FolderFurtherUp && (status.st_mode & S_ISVTX)) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    if (status.st_mode & S_IWOTH) return std::string("writable by others (mode ") + mode + ")";
    if (status.st_mode & S_IWGRP) return std::string("writable by its group (mode ") + mode + ")";
    return {};
}

TrustedFile Refuse(Verdict verdict, const std::string& path, const std::string& reason) {
    return {Descriptor{}, verdict, (path.empty() ? std::string("/") : path) + ": " + reason};
}

// Checks one opened step, whose descriptor it keeps only when it passes.
TrustedFile Check(Descriptor fd, const std::string& path, Step step) {
    const bool last = step == Step::File;
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return Refuse(Verdict::Untrusted, path, std::strerror(errno));
    std::string problem;
    if (S_ISLNK(status.st_mode)) {
        problem = "a symbolic link";
    } else if (!last && !S_ISDIR(status.st_mode)) {
        problem = "not a folder";
    } else if (last && !S_ISREG(status.st_mode)) {
        problem = "not a regular file";
    } else {
        problem = OwnershipProblem(status, step);
    }
    if (!problem.empty()) return Refuse(Verdict::Untrusted, path, problem);
    return {std::move(fd), Verdict::Trusted, {}};
}

// The steps of path, without empty steps and ".".
std::vector<std::string_view> StepsOf(std::string_view path) {
    std::vector<std::string_view> steps;
    std::size_t offset = 0;
    while (offset < path.size()) {
        const std::size_t end = std::min(path.find('/', offset), path.size());
        const std::string_view step = path.substr(offset, end - offset);
        offset = end + 1;
        if (!step.empty() && step != ".") steps.push_back(step);
    }
    return steps;
}

// The kind of the folder or file reached after `walked` of `total` steps.
Step StepAt(std::size_t walked, std::size_t total) {
    if (walked == total) return Step::File;
    return walked + 1 == total ? Step::FolderOfFile : Step::FolderFurtherUp;
}

}  // namespace

TrustedFile OpenTrusted(const std::string& absolutePath, FileUse use) {
    if (absolutePath.empty() || absolutePath.front() != '/') {
        return Refuse(Verdict::Missing, absolutePath, "not an absolute path");
    }
    const std::vector<std::string_view> steps = StepsOf(absolutePath);
    Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root.get() < 0) return Refuse(Verdict::Untrusted, "/", std::strerror(errno));
    if (steps.empty()) return Refuse(Verdict::Untrusted, "/", "not a regular file");
    TrustedFile current = Check(std::move(root), "/", StepAt(0, steps.size()));
    if (current.verdict != Verdict::Trusted) return current;
    std::string walked;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step step = StepAt(index + 1, steps.size());
        walked += '/';
        walked += steps[index];
        // O_NOFOLLOW: a link at this step is opened as itself (O_PATH) or
        // refused (ELOOP), never followed.
        const int flags = O_NOFOLLOW | O_CLOEXEC |
                          (step == Step::File && use == FileUse::Read ? O_RDONLY | O_NOCTTY | O_NONBLOCK : O_PATH);
        Descriptor fd(openat(current.fd.get(), std::string(steps[index]).c_str(), flags));
        const int error = errno;
        current.fd.reset();
        if (fd.get() < 0) {
            if (error == ENOENT) return Refuse(Verdict::Missing, walked, "does not exist");
            return Refuse(Verdict::Untrusted, walked, error == ELOOP ? "a symbolic link" : std::strerror(error));
        }
        current = Check(std::move(fd), walked, step);
        if (current.verdict != Verdict::Trusted) return current;
    }
    return current;
}

}  // namespace platform::trust
