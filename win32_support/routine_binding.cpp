// SPDX-License-Identifier: MIT
#include "win32_support/routine_binding.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "win32_support/export_forward.h"
#include "win32_support/loader_routines.h"
#include "win32_support/system_error.h"
#include "win32_support/utf8.h"

namespace win32_support {
namespace {

// A routine of a library the process has loaded already; loads nothing.
AnyRoutine LoadedLibraryRoutine(const wchar_t* library, const char* routine) {
    const HMODULE module = GetModuleHandleW(library);
    return module != nullptr ? reinterpret_cast<AnyRoutine>(GetProcAddress(module, routine)) : nullptr;
}

// Microsoft documents that LoadLibraryExW takes the LOAD_LIBRARY_SEARCH_*
// flags exactly where kernel32 has SetDefaultDllDirectories (Windows 8 and
// later, and Windows 7 with KB2533623).
bool SearchFlagsSupported() {
    static const bool supported = BindOptionalRoutine(L"kernel32.dll", "SetDefaultDllDirectories",
                                                      OptionalRoutineSource::LoadedLibrary) != nullptr;
    return supported;
}

// The library's full path in the system folder, or nothing when the folder
// cannot be found or does not fit.
std::optional<std::wstring> SystemLibraryPath(std::wstring_view library) {
    std::array<wchar_t, MAX_PATH> folder{};
    const std::uint32_t length =
        LoaderRoutinesInUse().getSystemDirectory(folder.data(), static_cast<std::uint32_t>(folder.size()));
    if (length == 0 || length >= folder.size()) return std::nullopt;
    return std::wstring(folder.data(), length) + L'\\' + std::wstring(library);
}

// A name with a folder or drive in it could lead out of the system folder.
bool IsBareName(std::wstring_view library) {
    return !library.empty() && library.find_first_of(L"\\/:") == std::wstring_view::npos;
}

HMODULE LoadSystemLibrary(std::wstring_view library) {
    if (!IsBareName(library)) {
        throw RoutineBindingFault("Will not load " + Utf8FromWide(library) + ": not the bare name of a system library");
    }
    // Failing closed: without the system folder there is no safe place to
    // load from, and a bare name would be searched for beside the program.
    const std::optional<std::wstring> path = SystemLibraryPath(library);
    if (!path) {
        throw RoutineBindingFault("Cannot load the system library " + Utf8FromWide(library) +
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
        throw RoutineBindingFault("Cannot load the system library " + Utf8FromWide(library) + " (" +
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

// A library name from an export table, read as Latin-1 (system libraries
// name theirs in ASCII).
std::wstring Widened(std::string_view text) {
    std::wstring wide;
    for (const char unit : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(unit)));
    return wide;
}

wchar_t Lower(wchar_t unit) { return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit; }

bool SameLetters(std::wstring_view one, std::wstring_view other) {
    if (one.size() != other.size()) return false;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (Lower(one[i]) != Lower(other[i])) return false;
    }
    return true;
}

// An API set's name ("api-ms-win-core-synch-l1-2-0", "ext-ms-...") names
// no file: the system maps it to the library that implements the set, from
// its own table.
bool IsApiSetName(std::string_view library) {
    const std::wstring wide = Widened(library.substr(0, 4));
    return SameLetters(wide, L"api-") || SameLetters(wide, L"ext-");
}

// The loaded library's own file name, without its folder.
std::wstring FileNameOf(HMODULE module) {
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    const std::wstring_view whole(path.data(), length < path.size() ? length : 0);
    const std::size_t folder = whole.find_last_of(L'\\');
    return std::wstring(folder == std::wstring_view::npos ? whole : whole.substr(folder + 1));
}

[[noreturn]] void RefuseApiSet(const char* routine, std::string_view apiSet, const std::string& why) {
    throw RoutineBindingFault("Will not bind " + std::string(routine) + ": it is forwarded to " + std::string(apiSet) +
                              ", " + why);
}

// The library that implements an API set, as the system's own table names
// it. With LOAD_LIBRARY_SEARCH_SYSTEM32 a name the table lacks is looked
// for in the system folder alone, never beside the program (Microsoft
// documents the flag so; measured under Wine, with and without the
// process-wide setting). A library that the system found under the set's
// own name is such a file, not the system's mapping: refused, as is every
// name the system cannot map. Where the search flags are missing there is
// no load of a bare name that stays in the system folder, so every API set
// is refused there.
HMODULE LoadApiSetHost(std::string_view apiSet, const char* routine) {
    if (!SearchFlagsSupported()) {
        RefuseApiSet(routine, apiSet, "which this system cannot look for in the system folder alone");
    }
    const std::wstring name = Widened(apiSet) + L".dll";
    const HMODULE host = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (host == nullptr) {
        RefuseApiSet(routine, apiSet, "which is no API set of this system (" + SystemErrorText(GetLastError()) + ")");
    }
    if (SameLetters(FileNameOf(host), name)) {
        FreeLibrary(host);
        RefuseApiSet(routine, apiSet, "which is no API set of this system, only a library of that name");
    }
    return host;
}

// The ordinal a forward names as "#12", or nothing for any other text.
std::optional<std::uint16_t> OrdinalOf(std::string_view routine) {
    if (routine.size() < 2 || routine.size() > 6 || routine[0] != '#') return std::nullopt;
    std::uint32_t ordinal = 0;
    for (const char digit : routine.substr(1)) {
        if (digit < '0' || digit > '9') return std::nullopt;
        ordinal = ordinal * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    if (ordinal > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(ordinal);
}

// Where the library's export of this name ("IcmpCreateFile") or ordinal
// ("#12") forwards to, if it does.
std::optional<ExportForward> NextHop(HMODULE module, const std::string& routine, const char* bound) {
    if (!routine.starts_with('#')) return ForwardOf(ImageOf(module), routine);
    const std::optional<std::uint16_t> ordinal = OrdinalOf(routine);
    if (!ordinal) {
        throw RoutineBindingFault("Will not bind " + std::string(bound) + ": it is forwarded to the ordinal " +
                                  routine + ", which is none");
    }
    return ForwardOfOrdinal(ImageOf(module), *ordinal);
}

// GetProcAddress loads the library a forwarded routine lives in by its bare
// name, and that search need not follow the library's own load flags: under
// Wine it starts in the program's folder even after
// SetDefaultDllDirectories. So the binding loads every library on the
// routine's forward chain itself, hop by hop, by name or by ordinal (a file
// from the system folder, an API set through the system's own table),
// before GetProcAddress; that then uses the library already loaded under
// that name, as Microsoft documents for any load by bare name. A chain that
// does not end within a few hops (one that leads back into itself, say) is
// refused rather than left to the system.
void LoadForwardTargets(HMODULE module, const char* routine) {
    constexpr int kLongestChain = 8;
    std::string name = routine;
    for (int hops = 0;; ++hops) {
        const std::optional<ExportForward> forward = NextHop(module, name, routine);
        if (!forward) return;
        if (hops == kLongestChain) {
            throw RoutineBindingFault("Will not bind " + std::string(routine) + ": it is forwarded more than " +
                                      std::to_string(kLongestChain) + " times");
        }
        module = IsApiSetName(forward->library) ? LoadApiSetHost(forward->library, routine)
                                                : LoadSystemLibrary(Widened(forward->library) + L".dll");
        name = forward->routine;
    }
}

}  // namespace

bool RestrictLibrarySearchToSystemFolder() {
    using SetDefaultDllDirectoriesRoutine = BOOL(WINAPI*)(DWORD directoryFlags);
    // Bound by hand: importing it would keep the program from starting at
    // all on a Windows 7 without the update.
    const auto setDefaultDllDirectories = BindOptional<SetDefaultDllDirectoriesRoutine>(
        L"kernel32.dll", "SetDefaultDllDirectories", OptionalRoutineSource::LoadedLibrary);
    if (setDefaultDllDirectories == nullptr) return false;
    return setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

AnyRoutine BindRoutine(const wchar_t* library, const char* routine) {
    if (library == nullptr || routine == nullptr) {
        throw RoutineBindingFault("Cannot bind a routine without a library and a routine name");
    }
    const HMODULE module = LoadSystemLibrary(library);
    LoadForwardTargets(module, routine);
    const FARPROC address = GetProcAddress(module, routine);
    if (address == nullptr) {
        throw RoutineBindingFault("Cannot find the routine " + std::string(routine) + " in " + Utf8FromWide(library));
    }
    return reinterpret_cast<AnyRoutine>(address);
}

AnyRoutine BindOptionalRoutine(const wchar_t* library, const char* routine, OptionalRoutineSource source) noexcept {
    if (library == nullptr || routine == nullptr) return nullptr;
    try {
        return source == OptionalRoutineSource::LoadedLibrary ? LoadedLibraryRoutine(library, routine)
                                                              : BindRoutine(library, routine);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace win32_support
