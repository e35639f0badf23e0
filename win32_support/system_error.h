// SPDX-License-Identifier: MIT
// A system error code as a fault text shows it: the number, and beside it
// the system's own words for it in the user's language, so that a fault
// box says what went wrong and still gives the number to look up.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string>

namespace win32_support {

// "error 126: The specified module could not be found." (Windows' words;
// Wine has its own), or "error N" alone where the system has no words for
// the code. The words are FormatMessageW's in any language, without the
// line end it puts after them, as UTF-8 (utf8.h), the encoding of every
// fault text.
std::string SystemErrorText(std::uint32_t error);

// The system routine SystemErrorText calls, through a table that holds the
// system's own unless a test has replaced it
// (tests/support/system_error_override.h) to give words the test chose; the
// product never replaces it.
struct SystemErrorRoutines {
    DWORD(WINAPI* formatMessageW)
    (DWORD flags, const void* source, DWORD message, DWORD language, wchar_t* buffer, DWORD size,
     va_list* arguments) = nullptr;
};

// The table in use.
const SystemErrorRoutines& SystemErrorRoutinesInUse();

namespace detail {
// Puts table in use (nullptr: the system's routine again) and gives the one
// it replaced. Tests only, through test_support::ScopedSystemErrorRoutines.
const SystemErrorRoutines* ReplaceSystemErrorRoutines(const SystemErrorRoutines* table);
}  // namespace detail

}  // namespace win32_support
