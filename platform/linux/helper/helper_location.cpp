// SPDX-License-Identifier: MIT
// Where the window finds its helper. In a file of its own so that the
// installed program can be linked with the other flavour of it.
//
// Nothing here is a compiled-in path: an installed program finds the helper
// at a fixed place relative to its own folder, and a program in a build
// tree reads the build tree's marker beside it (kBuildTreeMarker), which the
// build writes into every folder of the tree that holds programs and which
// no install or package copies.
//
// Which of the two a program is, the build decides, not the program's
// surroundings: this file is compiled twice. The programs the build tree
// runs (the window, tests, benchmarks) are linked with
// QUORVALE_READS_BUILD_TREE_MARKER=1; the window that install and the
// package copy is a second link of the same code with it 0, which has no
// code that opens a marker at all. So an installed program never reaches
// into a build tree, whatever lies beside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/helper/helper_location.h"
#include "platform/linux/helper/trusted_file.h"

#ifndef QUORVALE_READS_BUILD_TREE_MARKER
#error "QUORVALE_READS_BUILD_TREE_MARKER must be 0 (installed program) or 1 (build tree program)"
#endif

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
// folder. Whether it may be trusted, Start checks on the file it runs.
bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

#if QUORVALE_READS_BUILD_TREE_MARKER
// The marker's one line: the helper's path, relative to the marker's folder
// or absolute (tools/run points it at a root-owned copy of the build's
// helper). Anything else (empty, several lines, a NUL, longer than a path
// may be, unreadable) is no marker.
std::optional<std::string> ReadMarkerLine(int fd) {
    std::array<char, PATH_MAX + 1> buffer{};
    std::size_t length = 0;
    while (length < buffer.size()) {
        const ssize_t got = read(fd, buffer.data() + length, buffer.size() - length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        length += static_cast<std::size_t>(got);
    }
    if (length == buffer.size()) return std::nullopt;
    std::string line(buffer.data(), length);
    if (line.ends_with('\n')) line.pop_back();
    if (line.empty() || line.find_first_of(std::string("\n\0", 2)) != std::string::npos) return std::nullopt;
    return line;
}

HelperSearch FromMarker(const std::string& folder) {
    trust::TrustedFile marker = trust::OpenTrusted(folder + "/" + kBuildTreeMarker, trust::FileUse::Read);
    if (marker.verdict == trust::Verdict::Missing) return {};
    if (marker.verdict == trust::Verdict::Untrusted) return {{}, marker.problem + "; the helper it names is not run"};
    const std::optional<std::string> line = ReadMarkerLine(marker.fd.get());
    marker.fd.reset();
    if (!line) return {};
    std::string helper = line->front() == '/' ? *line : folder + "/" + *line;
    if (!IsExecutableFile(helper)) return {};
    return {std::move(helper), {}};
}
#endif

}  // namespace

HelperSearch SearchHelperFor(const std::string& programPath) {
    if (programPath.empty()) return {};
    const std::string folder = Folder(programPath);
    std::string installed = folder + "/" QUORVALE_HELPER_FROM_BINDIR "/" + kProgramName;
    if (IsExecutableFile(installed)) return {std::move(installed), {}};
#if QUORVALE_READS_BUILD_TREE_MARKER
    return FromMarker(folder);
#else
    return {};
#endif
}

HelperSearch SearchHelper() { return SearchHelperFor(RunningProgram()); }

std::string FindHelperFor(const std::string& programPath) { return SearchHelperFor(programPath).path; }

std::string FindHelper() { return SearchHelper().path; }

namespace {
// Which search the echo routines make: configuration a test sets before it
// probes, as it does the system call table (system_calls.h).
detail::HelperSearchRoutine standIn = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
}  // namespace

HelperSearch SearchHelperInUse() { return standIn != nullptr ? standIn() : SearchHelper(); }

detail::HelperSearchRoutine detail::ReplaceHelperSearch(HelperSearchRoutine routine) {
    return std::exchange(standIn, routine);
}

}  // namespace platform::helper
