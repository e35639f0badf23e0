// SPDX-License-Identifier: MIT
// Windows Sockets 1.1 from WSOCK32.DLL, each routine bound at its first call.
#include "platform/winsock.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "win32_support/routine_binding.h"

namespace platform {
namespace {

constexpr wchar_t kLibrary[] = L"WSOCK32.DLL";

using WSAStartupRoutine = int(WINAPI*)(WORD versionRequested, void* data);
using WSACleanupRoutine = int(WINAPI*)();
using InetAddrRoutine = unsigned long(WINAPI*)(const char* text);

}  // namespace

// The system's WSADATA is 400 bytes for 32-bit programs: the 404-byte record
// holds it with room to spare.
static_assert(std::tuple_size_v<WSAData> >= 400);

int WSAStartup(std::uint16_t versionRequested, WSAData& data) {
    static const auto routine = win32_support::Bind<WSAStartupRoutine>(kLibrary, "WSAStartup");
    return routine(versionRequested, data.data());
}

int WSACleanup() {
    static const auto routine = win32_support::Bind<WSACleanupRoutine>(kLibrary, "WSACleanup");
    return routine();
}

std::uint32_t inet_addr(const char* text) {
    static const auto routine = win32_support::Bind<InetAddrRoutine>(kLibrary, "inet_addr");
    return static_cast<std::uint32_t>(routine(text));
}

}  // namespace platform
