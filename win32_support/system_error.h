// SPDX-License-Identifier: MIT
// A system error code as a fault text shows it: the number, and beside it
// the system's own words for it in the user's language, so that a fault
// box says what went wrong and still gives the number to look up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace win32_support {

// "error 126: The specified module could not be found." (Windows' words;
// Wine has its own), or "error N" alone where the system has no words for
// the code. The words are FormatMessageW's, without the line end it puts
// after them, each character outside Latin-1 as '?' (the fault texts are
// narrow, one byte a character).
std::string SystemErrorText(std::uint32_t error);

// The narrow form of a text for a fault message: Latin-1 as it is, any
// other character as '?'.
std::string FaultTextOf(std::wstring_view text);

}  // namespace win32_support
