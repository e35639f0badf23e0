// SPDX-License-Identifier: MIT
#include "tests/support/process_resources.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace test_support {

// Records the process's open descriptors and resident memory, and describes what changed between
// two such snapshots as text, empty when nothing did beyond the memory slack. A descriptor is kept
// as number and target together, so a number reused for another file shows as one gone and one
// new.
std::set<std::string> OpenDescriptors() {
    std::set<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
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
    // The first two fields of statm are total and resident size, both in pages, hence the
    // multiplication below.
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

ResourceSnapshot ResourceSnapshot::Now() { return {OpenDescriptors(), ResidentBytes()}; }

std::string GrowthSince(const ResourceSnapshot& earlier) {
    const ResourceSnapshot now = ResourceSnapshot::Now();
    std::string growth;
    for (const std::string& descriptor : now.descriptors) {
        if (!earlier.descriptors.contains(descriptor)) growth += "new descriptor " + descriptor + "; ";
    }
    for (const std::string& descriptor : earlier.descriptors) {
        if (!now.descriptors.contains(descriptor)) growth += "descriptor gone " + descriptor + "; ";
    }
    // AddressSanitizer holds freed memory back for a while, so growth under it does not point to a
    // leak.
    if (!UnderAddressSanitizer() && now.residentBytes - earlier.residentBytes > kResidentSlackBytes) {
        growth += "resident memory grew from " + std::to_string(earlier.residentBytes) + " to " +
                  std::to_string(now.residentBytes) + " bytes";
    }
    return growth;
}

}  // namespace test_support
