// SPDX-License-Identifier: MIT
// Conversions between the program's 16-bit texts and 8-bit text in the
// code page that stands for the system's: ISO-8859-1, which agrees with
// ASCII and maps U+0000..U+00FF one to one onto bytes.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace Module1 {

// One byte per character; a character outside U+0000..U+00FF, a surrogate
// pair or a lone surrogate becomes a single '?'.
std::string ToCodePage(std::u16string_view text);

// Every byte widens to the character of the same value.
std::u16string FromCodePage(std::string_view text);

// The same conversions into a fixed area, without a temporary text: as many
// characters as fit; the rest of the area is left as it was. NarrowInto
// gives the bytes written.
std::size_t NarrowInto(std::u16string_view text, std::span<char> area);
void WidenInto(std::string_view text, std::span<char16_t> area);

}  // namespace Module1
