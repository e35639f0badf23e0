// SPDX-License-Identifier: MIT
// The system's wide (UTF-16) texts as the UTF-8 bytes a fault's message
// carries, and back. A C++ exception carries its message in bytes, so a
// fault text made from the system's words (system_error.h) or from a
// library's name holds them as UTF-8, which keeps every character in any
// language; the window turns the message back into UTF-16 for the dialog.
#pragma once

#include <string>
#include <string_view>

namespace win32_support {

// A lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// A byte that is no part of a UTF-8 character becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

}  // namespace win32_support
