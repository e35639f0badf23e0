// SPDX-License-Identifier: MIT
#include "win32_support/system_error.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>

namespace win32_support {

std::string FaultTextOf(std::wstring_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const wchar_t unit : text) narrow.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
    return narrow;
}

std::string SystemErrorText(std::uint32_t error) {
    // Longer than any of the system's own messages; one that does not fit
    // leaves the number alone.
    std::array<wchar_t, 1024> words{};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  words.data(), static_cast<DWORD>(words.size()), nullptr);
    if (length >= words.size()) length = 0;
    while (length > 0 && (words[length - 1] == L'\r' || words[length - 1] == L'\n' || words[length - 1] == L' ')) {
        --length;
    }
    std::string text = "error " + std::to_string(error);
    if (length > 0) text += ": " + FaultTextOf({words.data(), length});
    return text;
}

}  // namespace win32_support
