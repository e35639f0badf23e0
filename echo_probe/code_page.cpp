// SPDX-License-Identifier: MIT
#include "echo_probe/code_page.h"

#include <algorithm>

namespace Module1 {
namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::size_t ToCodePageInto(std::u16string_view text, std::span<char> area) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size() && written < area.size(); ++i) {
        const char16_t c = text[i];
        if (c <= 0xFF) {
            area[written++] = static_cast<char>(c);
            continue;
        }
        // A pair stands for one character the code page cannot hold.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
        area[written++] = '?';
    }
    return written;
}

void FromCodePageInto(std::string_view text, std::span<char16_t> area) {
    const std::size_t count = std::min(text.size(), area.size());
    for (std::size_t i = 0; i < count; ++i) area[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
}

std::string ToCodePage(std::u16string_view text) {
    std::string bytes(text.size(), '\0');
    bytes.resize(ToCodePageInto(text, bytes));
    return bytes;
}

std::u16string FromCodePage(std::string_view text) {
    std::u16string wide(text.size(), u'\0');
    FromCodePageInto(text, wide);
    return wide;
}

}  // namespace Module1
