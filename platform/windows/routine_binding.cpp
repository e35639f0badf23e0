// SPDX-License-Identifier: MIT
#include "platform/windows/routine_binding.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <string>

namespace platform::windows {
namespace {

std::string Narrow(const wchar_t* text) {
    std::string narrow;
    for (; *text != L'\0'; ++text) narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return narrow;
}

// The library's full path in the system folder, so that a DLL of the same
// name in the program's folder or the current folder is never picked up.
std::wstring SystemLibraryPath(const wchar_t* library) {
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size()) return library;
    return std::wstring(folder.data(), length) + L'\\' + library;
}

HMODULE LoadSystemLibrary(const wchar_t* library) {
    // Never freed: a bound routine stays valid for the process's life.
    HMODULE module = LoadLibraryW(SystemLibraryPath(library).c_str());
    if (module == nullptr) {
        const DWORD error = GetLastError();
        throw RoutineBindingFault("Cannot load the system library " + Narrow(library) + " (error " +
                                  std::to_string(error) + ")");
    }
    return module;
}

}  // namespace

AnyRoutine BindRoutine(const wchar_t* library, const char* routine) {
    const HMODULE module = LoadSystemLibrary(library);
    const FARPROC address = GetProcAddress(module, routine);
    if (address == nullptr) {
        throw RoutineBindingFault("Cannot find the routine " + std::string(routine) + " in " + Narrow(library));
    }
    return reinterpret_cast<AnyRoutine>(address);
}

}  // namespace platform::windows
