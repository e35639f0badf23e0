// SPDX-License-Identifier: MIT
// Conversions between the program's 16-bit texts and 8-bit text in the
// system's code page. On Windows that is the ANSI code page (CP_ACP,
// code_page_windows.cpp). Elsewhere ISO-8859-1 stands for it (code_page.cpp):
// it agrees with ASCII and maps U+0000..U+00FF one to one onto bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Module1 {

// A character the code page lacks (outside U+0000..U+00FF in ISO-8859-1),
// a surrogate pair or a lone surrogate becomes '?'.
std::string ToCodePage(std::u16string_view text);

// Widens back to 16-bit characters; in ISO-8859-1 every byte becomes the
// character of the same value.
std::u16string FromCodePage(std::string_view text);

// The same conversions into a fixed area, without a temporary text: as many
// characters as fit; the rest of the area is left as it was. ToCodePageInto
// gives the bytes written.
std::size_t ToCodePageInto(std::u16string_view text, std::span<char> area);
void FromCodePageInto(std::string_view text, std::span<char16_t> area);

}  // namespace Module1
