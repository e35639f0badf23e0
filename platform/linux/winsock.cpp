// SPDX-License-Identifier: MIT
#include "platform/winsock.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint16_t kHighestVersion = 0x0101;

// Start-ups not yet ended. Linux sockets need no start-up; the count keeps
// each WSACleanup paired with a WSAStartup that succeeded. It belongs to the
// process, as the system library's own count does, hence a global.
std::atomic<int> g_openStartups{0};  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

bool IsAtLeastVersion11(std::uint16_t version) {
    const unsigned major = version & 0xFFu;
    const unsigned minor = version >> 8;
    return major > 1 || (major == 1 && minor >= 1);
}

void FillStartupRecord(WSAData& data) {
    static constexpr char kDescription[] = "Linux sockets";
    data.fill(0);
    data[0] = kHighestVersion & 0xFF;  // version granted
    data[1] = kHighestVersion >> 8;
    data[2] = kHighestVersion & 0xFF;  // highest version available
    data[3] = kHighestVersion >> 8;
    std::memcpy(data.data() + 4, kDescription, sizeof kDescription - 1);
}

}  // namespace

int WSAStartup(std::uint16_t versionRequested, WSAData& data) {
    if (!IsAtLeastVersion11(versionRequested)) return kWsaVersionNotSupported;
    FillStartupRecord(data);
    ++g_openStartups;
    return 0;
}

int WSACleanup() {
    int open = g_openStartups.load();
    while (open > 0) {
        if (g_openStartups.compare_exchange_weak(open, open - 1)) return 0;
    }
    return kWsaNotInitialised;
}

std::uint32_t inet_addr(const char* text) {
    if (text == nullptr) return kInaddrNone;
    return ::inet_addr(text);
}

}  // namespace platform
