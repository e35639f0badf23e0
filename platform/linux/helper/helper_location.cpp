// SPDX-License-Identifier: MIT
// Where the window finds its helper. The build tree lays its programs out
// as the install does (bin/ and libexec/quorvale/ side by side), so one
// search serves the build tree, an install under any prefix and the
// package, and no build path is compiled in.
#include "platform/linux/helper/helper_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <string>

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

std::string PackagedHelper() { return QUORVALE_PACKAGED_HELPER; }

// A regular file this process may run: access() alone would also pass a
// folder.
bool IsExecutableFile(const std::string& path) {
    struct stat status {};
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

constexpr HelperPlaces kRealPlaces{RunningProgram, PackagedHelper};
const HelperPlaces* inUse = &kRealPlaces;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

const HelperPlaces& HelperPlacesInUse() { return *inUse; }

const HelperPlaces& RealHelperPlaces() { return kRealPlaces; }

std::string SearchHelper() {
    const HelperPlaces& places = HelperPlacesInUse();
    const std::string program = places.runningProgram();
    if (!program.empty()) {
        std::string beside = Folder(program) + "/" QUORVALE_HELPER_FROM_BINDIR "/" + kProgramName;
        if (IsExecutableFile(beside)) return beside;
    }
    std::string packaged = places.packagedHelper();
    return IsExecutableFile(packaged) ? packaged : std::string();
}

const HelperPlaces* detail::ReplaceHelperPlaces(const HelperPlaces* table) {
    const HelperPlaces* previous = inUse;
    inUse = table != nullptr ? table : &kRealPlaces;
    return previous;
}

}  // namespace platform::helper
