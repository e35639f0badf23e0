// SPDX-License-Identifier: MIT
// Binding a system routine by library and routine name at its first call,
// and the one library search policy every such binding follows: a library
// comes from the system folder only, and so do its own dependencies and the
// libraries its routines forward to. A DLL of the same name beside the
// program or in the current folder (a Downloads folder, say) is never
// loaded. The Windows platform layer binds its six routines through it, and
// the Win32 window its optional ones. It does not free what it loads: a
// bound routine stays valid for the process's life.
#pragma once

#include <stdexcept>
#include <string>

namespace win32_support {

// Raised when a system library cannot be loaded or lacks a routine; the
// message (UTF-8, as every fault text) names both.
class RoutineBindingFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A routine's address, with no particular type yet.
using AnyRoutine = void (*)();

// Makes every later library load of the process search the system folder
// only, the loads the system makes for a library's dependencies included
// (not, under Wine, those it makes to resolve a forwarded routine: those
// BindRoutine makes itself). The program's entry point calls it before
// anything else. Gives false where Windows lacks the setting (Windows 7
// without update KB2533623); BindRoutine's own loads stay confined to the
// system folder there as well.
bool RestrictLibrarySearchToSystemFolder();

// Loads the library (a bare file name such as L"icmp.dll") by its full path
// in the system folder, and the same way every library the routine is
// forwarded to, hop by hop; a forward to an API set ("api-ms-...",
// "ext-ms-...") goes to the library the system's own table maps the set to,
// and one the system does not map is refused. Gives the named routine's
// address, or throws RoutineBindingFault naming what failed. Never falls
// back to a search by bare name.
AnyRoutine BindRoutine(const wchar_t* library, const char* routine);

// The same, typed. Routine is a pointer to a WINAPI function type.
template <typename Routine>
Routine Bind(const wchar_t* library, const char* routine) {
    // Going through a pointer to a function of no arguments is the one
    // conversion between function pointer types the language leaves defined
    // and the compilers accept without a cast-function-type warning.
    return reinterpret_cast<Routine>(BindRoutine(library, routine));
}

// Where an optional routine's library comes from.
enum class OptionalRoutineSource {
    // A KnownDLL the system maps into the process before the program runs
    // (kernel32; user32 in a GUI program): looked up among the loaded
    // libraries, so that nothing is loaded from any folder.
    LoadedLibrary,
    // Any other system library: loaded as BindRoutine loads it.
    SystemFolder,
};

// A routine that only some Windows versions have: its address, or nullptr
// wherever it cannot be bound. One rule for what counts as missing: any
// fault at all while binding it (no such library or routine, a refused
// forward, no memory), since every caller takes an older way instead and
// none may be interrupted.
AnyRoutine BindOptionalRoutine(const wchar_t* library, const char* routine, OptionalRoutineSource source) noexcept;

// The same, typed.
template <typename Routine>
Routine BindOptional(const wchar_t* library, const char* routine, OptionalRoutineSource source) noexcept {
    return reinterpret_cast<Routine>(BindOptionalRoutine(library, routine, source));
}

}  // namespace win32_support
