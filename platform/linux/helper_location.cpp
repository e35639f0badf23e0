// SPDX-License-Identifier: MIT
// Where the window finds its helper. In a file of its own so that a test
// can link a stand-in in its place.
//
// Nothing here is a compiled-in path: an installed program finds the helper
// at a fixed place relative to its own folder, and a program in a build
// tree reads the build tree's marker beside it (kBuildTreeMarker), which the
// build writes into every folder of the tree that holds programs and which
// no install or package copies. So the same binary, installed or packaged,
// carries no trace of the folder it was built in, and never reaches into a
// build tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/linux/helper_client.h"

namespace platform::helper {
namespace {

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string RunningProgram() {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
}

// A regular file this process may run: access() alone would also pass a
// folder.
bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The marker's one line: the helper's path relative to the marker's folder.
// Anything else (empty, absolute, several lines, a NUL, longer than a path
// may be, unreadable) is no marker. Relative only, so that a program copied
// out of the tree together with its marker finds no helper rather than the
// tree's.
std::optional<std::string> ReadMarker(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::array<char, PATH_MAX + 1> buffer{};
    std::size_t length = 0;
    while (length < buffer.size()) {
        const ssize_t got = read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    if (length == buffer.size()) return std::nullopt;
    std::string line(buffer.data(), length);
    if (line.ends_with('\n')) line.pop_back();
    if (line.empty() || line.front() == '/' || line.find_first_of(std::string("\n\0", 2)) != std::string::npos) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

std::string FindHelperFor(const std::string& program) {
    if (program.empty()) return {};
    const std::string folder = Folder(program);
    std::string installed = folder + "/" QUORVALE_HELPER_FROM_BINDIR "/" + kProgramName;
    if (IsExecutableFile(installed)) return installed;
    const std::optional<std::string> fromMarker = ReadMarker(folder + "/" + kBuildTreeMarker);
    if (!fromMarker) return {};
    std::string buildTreeHelper = folder + "/" + *fromMarker;
    return IsExecutableFile(buildTreeHelper) ? buildTreeHelper : std::string();
}

std::string FindHelper() { return FindHelperFor(RunningProgram()); }

}  // namespace platform::helper
