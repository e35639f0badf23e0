// SPDX-License-Identifier: MIT
// Binding a system routine by library and routine name at its first call.
// Only the Windows implementation files include this; it keeps <windows.h>
// out of the shared declarations.
#pragma once

#include <stdexcept>
#include <string>

namespace platform::windows {

// Raised when a system library cannot be loaded or lacks a routine; the
// message names both.
class RoutineBindingFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A routine's address, with no particular type yet.
using AnyRoutine = void (*)();

// Loads the library from the system folder (kept loaded for the process's
// life) and gives the named routine's address, or throws
// RoutineBindingFault.
AnyRoutine BindRoutine(const wchar_t* library, const char* routine);

// The same, typed. Routine is a pointer to a WINAPI function type.
template <typename Routine>
Routine Bind(const wchar_t* library, const char* routine) {
    // Going through a pointer to a function of no arguments is the one
    // conversion between function pointer types the language leaves defined
    // and the compilers accept without a cast-function-type warning.
    return reinterpret_cast<Routine>(BindRoutine(library, routine));
}

}  // namespace platform::windows
