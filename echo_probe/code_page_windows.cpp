// SPDX-License-Identifier: MIT
// The code page conversions on Windows: the system's ANSI code page (CP_ACP),
// which may take one or two bytes per character.
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>

#include "echo_probe/code_page.h"

namespace Module1 {
namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

bool CodePageIsUtf8() { return GetACP() == CP_UTF8; }

// The text as the system routine takes it. Outside UTF-8 a surrogate pair
// stands for one character no ANSI code page holds: one '?', as on Linux,
// where the routine would write one per half.
std::wstring Prepared(std::u16string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    const bool keepPairs = CodePageIsUtf8();
    for (std::size_t at = 0; at < text.size(); ++at) {
        const wchar_t c = text[at];
        if (!keepPairs && IsHighSurrogate(c) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
            wide.push_back(L'?');
            ++at;
            continue;
        }
        wide.push_back(c);
    }
    return wide;
}

// Characters the code page lacks become '?'. Best-fit mapping is off: it
// would turn look-alikes such as fullwidth digits into ASCII digits and so
// into a different address than the one shown. A UTF-8 code page takes
// neither flag nor replacement character. The length fits the routine's
// int: a 32-bit program has no room for a text of 2^31 characters.
int Narrow(const wchar_t* wide, std::size_t length, char* out, int outSize) {
    const bool utf8 = CodePageIsUtf8();
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* replacement = utf8 ? nullptr : "?";
    return WideCharToMultiByte(CP_ACP, flags, wide, static_cast<int>(length), out, outSize, replacement, nullptr);
}

// As many whole characters as fit, converted one at a time, so that a
// double-byte character is never cut in half at the area's end.
std::size_t NarrowByCharacter(const std::wstring& wide, std::span<char> area) {
    std::size_t written = 0;
    std::array<char, 8> bytes{};
    for (std::size_t at = 0; at < wide.size();) {
        const std::size_t length =
            IsHighSurrogate(wide[at]) && at + 1 < wide.size() && IsLowSurrogate(wide[at + 1]) ? 2 : 1;
        int count = Narrow(wide.data() + at, length, bytes.data(), static_cast<int>(bytes.size()));
        if (count <= 0) {
            bytes[0] = '?';
            count = 1;
        }
        if (written + static_cast<std::size_t>(count) > area.size()) break;
        std::copy_n(bytes.begin(), count, area.begin() + static_cast<std::ptrdiff_t>(written));
        written += static_cast<std::size_t>(count);
        at += length;
    }
    return written;
}

}  // namespace

std::size_t ToCodePageInto(std::u16string_view text, std::span<char> area) {
    if (text.empty() || area.empty()) return 0;
    const std::wstring wide = Prepared(text);
    const int needed = Narrow(wide.data(), wide.size(), nullptr, 0);
    if (needed > 0 && static_cast<std::size_t>(needed) <= area.size()) {
        return static_cast<std::size_t>(Narrow(wide.data(), wide.size(), area.data(), needed));
    }
    return NarrowByCharacter(wide, area);
}

void FromCodePageInto(std::string_view text, std::span<char16_t> area) {
    const std::u16string wide = FromCodePage(text);
    std::copy_n(wide.begin(), std::min(wide.size(), area.size()), area.begin());
}

std::string ToCodePage(std::u16string_view text) {
    if (text.empty()) return {};
    const std::wstring wide = Prepared(text);
    const int needed = Narrow(wide.data(), wide.size(), nullptr, 0);
    if (needed > 0) {
        std::string bytes(static_cast<std::size_t>(needed), '\0');
        bytes.resize(static_cast<std::size_t>(Narrow(wide.data(), wide.size(), bytes.data(), needed)));
        return bytes;
    }
    // At most three bytes per 16-bit unit, the most UTF-8 takes.
    std::string bytes(wide.size() * 3, '\0');
    bytes.resize(NarrowByCharacter(wide, bytes));
    return bytes;
}

std::u16string FromCodePage(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::u16string(text.size(), u'?');
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), length, wide.data(), needed)));
    return {wide.begin(), wide.end()};
}

}  // namespace Module1
