/*
 * Lists the process's open descriptors and measures its resident memory, both from /proc.
 */
#include "tests/hostile/process_resources.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace hostile {

std::set<std::string> OpenDescriptors() {
    std::set<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor whose link cannot be read is kept with an empty target instead of throwing.
        std::error_code ignored;
        descriptors.insert(entry.path().filename().string() + " -> " +
                           std::filesystem::read_symlink(entry.path(), ignored).string());
    }
    return descriptors;
}

long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    // statm counts pages, so the count is scaled to bytes.
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace hostile
