// SPDX-License-Identifier: MIT
#include "platform/windows/routine_binding.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/windows/export_forward.h"
#include "platform/windows/system_error.h"

namespace platform::windows {
namespace {

// kernel32 is a KnownDLL, mapped into every process before the program
// runs: looking a routine up in it loads nothing from any folder.
FARPROC Kernel32Routine(const char* routine) {
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    return kernel32 != nullptr ? GetProcAddress(kernel32, routine) : nullptr;
}

// Microsoft documents that LoadLibraryExW takes the LOAD_LIBRARY_SEARCH_*
// flags exactly where kernel32 has SetDefaultDllDirectories (Windows 8 and
// later, and Windows 7 with KB2533623).
bool SearchFlagsSupported() {
    static const bool supported = Kernel32Routine("SetDefaultDllDirectories") != nullptr;
    return supported;
}

std::uint32_t SystemDirectory(wchar_t* folder, std::uint32_t size) { return GetSystemDirectoryW(folder, size); }

// The library's full path in the system folder, or nothing when the folder
// cannot be found or does not fit.
std::optional<std::wstring> SystemLibraryPath(std::wstring_view library, SystemFolderLookup lookup) {
    std::array<wchar_t, MAX_PATH> folder{};
    const std::uint32_t length = lookup(folder.data(), static_cast<std::uint32_t>(folder.size()));
    if (length == 0 || length >= folder.size()) return std::nullopt;
    return std::wstring(folder.data(), length) + L'\\' + std::wstring(library);
}

// A name with a folder or drive in it could lead out of the system folder.
bool IsBareName(std::wstring_view library) {
    return !library.empty() && library.find_first_of(L"\\/:") == std::wstring_view::npos;
}

HMODULE LoadSystemLibrary(std::wstring_view library, SystemFolderLookup lookup) {
    if (!IsBareName(library)) {
        throw RoutineBindingFault("Will not load " + FaultTextOf(library) + ": not the bare name of a system library");
    }
    // Failing closed: without the system folder there is no safe place to
    // load from, and a bare name would be searched for beside the program.
    const std::optional<std::wstring> path = SystemLibraryPath(library, lookup);
    if (!path) {
        throw RoutineBindingFault("Cannot load the system library " + FaultTextOf(library) +
                                  ": the system folder cannot be found");
    }
    // The full path picks the library itself; the flag decides where the
    // system looks for its dependencies. Where the search flags are missing,
    // LOAD_WITH_ALTERED_SEARCH_PATH searches them in the library's own
    // folder (the system folder) first instead of the program's folder.
    const DWORD flags = SearchFlagsSupported() ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
    const HMODULE module = LoadLibraryExW(path->c_str(), nullptr, flags);
    if (module == nullptr) {
        const DWORD error = GetLastError();
        throw RoutineBindingFault("Cannot load the system library " + FaultTextOf(library) + " (" +
                                  SystemErrorText(error) + ")");
    }
    return module;
}

// The loaded library's image as the system mapped it.
std::span<const std::uint8_t> ImageOf(HMODULE module) {
    const auto* base = reinterpret_cast<const std::uint8_t*>(module);
    const std::optional<std::uint32_t> size = ImageSize({base, kImageHeaderBytes});
    return {base, size.value_or(kImageHeaderBytes)};
}

// The library a forward names ("IPHLPAPI") as a file name; API set names
// ("api-ms-win-...") are not files: the system resolves them from its own
// table, never from a folder.
std::optional<std::wstring> ForwardLibraryFile(std::string_view library) {
    const auto startsWith = [&](std::string_view prefix) {
        if (library.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char unit = library[i];
            if ((unit >= 'A' && unit <= 'Z' ? static_cast<char>(unit - 'A' + 'a') : unit) != prefix[i]) return false;
        }
        return true;
    };
    if (startsWith("api-") || startsWith("ext-")) return std::nullopt;
    return std::wstring(library.begin(), library.end()) + L".dll";
}

// GetProcAddress loads the library a forwarded routine lives in by its bare
// name, and that search need not follow the library's own load flags: under
// Wine it starts in the program's folder even after
// SetDefaultDllDirectories. So the binding loads every library on the
// routine's forward chain from the system folder first; GetProcAddress then
// uses the library already loaded under that name, as Microsoft documents
// for any load by bare name.
void LoadForwardTargets(HMODULE module, const char* routine, SystemFolderLookup lookup) {
    constexpr int kLongestChain = 8;
    std::string name = routine;
    for (int hop = 0; hop < kLongestChain; ++hop) {
        const std::optional<ExportForward> forward = ForwardOf(ImageOf(module), name);
        if (!forward) return;
        const std::optional<std::wstring> file = ForwardLibraryFile(forward->library);
        if (!file) return;
        module = LoadSystemLibrary(*file, lookup);
        // A forward by ordinal ends the chain: ForwardOf looks up names only.
        if (forward->routine.starts_with('#')) return;
        name = forward->routine;
    }
}

}  // namespace

bool RestrictLibrarySearchToSystemFolder() {
    using SetDefaultDllDirectoriesRoutine = BOOL(WINAPI*)(DWORD directoryFlags);
    // Bound by hand: importing it would keep the program from starting at
    // all on a Windows 7 without the update.
    const FARPROC address = Kernel32Routine("SetDefaultDllDirectories");
    if (address == nullptr) return false;
    const auto setDefaultDllDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesRoutine>(reinterpret_cast<AnyRoutine>(address));
    return setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

AnyRoutine BindRoutine(const wchar_t* library, const char* routine) {
    return BindRoutine(library, routine, SystemDirectory);
}

AnyRoutine BindRoutine(const wchar_t* library, const char* routine, SystemFolderLookup lookup) {
    if (library == nullptr || routine == nullptr || lookup == nullptr) {
        throw RoutineBindingFault("Cannot bind a routine without a library, a routine name and a system folder");
    }
    const HMODULE module = LoadSystemLibrary(library, lookup);
    LoadForwardTargets(module, routine, lookup);
    const FARPROC address = GetProcAddress(module, routine);
    if (address == nullptr) {
        throw RoutineBindingFault("Cannot find the routine " + std::string(routine) + " in " + FaultTextOf(library));
    }
    return reinterpret_cast<AnyRoutine>(address);
}

}  // namespace platform::windows
