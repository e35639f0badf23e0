// SPDX-License-Identifier: MIT
// Where the window finds its helper. In a file of its own so that a test
// can link a stand-in in its place.
#include <unistd.h>

#include <array>
#include <climits>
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

bool IsExecutable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

bool IsWithin(const std::string& path, const std::string& folder) {
    return !folder.empty() && (path == folder || path.starts_with(folder + "/"));
}

}  // namespace

std::string FindHelper() {
    const std::string program = RunningProgram();
    if (program.empty()) return {};
    const std::string folder = Folder(program);
    std::string installed = folder + "/" QUORVALE_HELPER_FROM_BINDIR "/" + kProgramName;
    if (IsExecutable(installed)) return installed;
#ifdef QUORVALE_BUILD_TREE_HELPER
    // Only a program that itself runs from the build tree uses the build
    // tree's helper; an installed copy never reaches back into it.
    if (IsWithin(folder, QUORVALE_BUILD_TREE) && IsExecutable(QUORVALE_BUILD_TREE_HELPER)) {
        return QUORVALE_BUILD_TREE_HELPER;
    }
#endif
    return {};
}

}  // namespace platform::helper
