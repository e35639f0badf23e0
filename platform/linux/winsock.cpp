// SPDX-License-Identifier: MIT
// Linux sockets need no start-up: WSAStartup only checks the requested
// version, WSACleanup has nothing to end, and inet_addr is the C library's
// parser.
#include "platform/winsock.h"

#include <arpa/inet.h>

namespace platform {
namespace {

bool IsAtLeastVersion11(std::uint16_t version) {
    const unsigned major = version & 0xFFu;
    const unsigned minor = version >> 8;
    return major > 1 || (major == 1 && minor >= 1);
}

}  // namespace

// The record stays as the caller gave it: nobody reads it.
int WSAStartup(std::uint16_t versionRequested, WSAData& /*data*/) {
    return IsAtLeastVersion11(versionRequested) ? 0 : kWsaVersionNotSupported;
}

int WSACleanup() { return 0; }

std::uint32_t inet_addr(const char* text) {
    if (text == nullptr) return kInaddrNone;
    return ::inet_addr(text);
}

}  // namespace platform
