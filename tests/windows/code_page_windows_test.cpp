// SPDX-License-Identifier: MIT
// The code page conversions through the system's ANSI code page. Wine gives
// Windows-1252 for an English or C locale; cases that depend on it say so.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <span>
#include <string>

#include "echo_probe/code_page.h"

namespace {

constexpr UINT kWestern = 1252;

void RequireWestern() {
    if (GetACP() != kWestern) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
}

TEST(AnsiCodePage, AddressTextsRoundTripUnchanged) {
    for (const std::u16string text : {u"192.168.1.1", u"", u"...", u" 1.a b.0001.1 "}) {
        const std::string narrow = Module1::ToCodePage(text);
        EXPECT_EQ(narrow, std::string(text.begin(), text.end()));
        EXPECT_EQ(Module1::FromCodePage(narrow), text);
    }
}

TEST(AnsiCodePage, ControlCharactersAndNulPassThrough) {
    const std::u16string text(
        u"1\t2\r\n\0"
        "3",
        7);
    EXPECT_EQ(Module1::ToCodePage(text), std::string("1\t2\r\n\0"
                                                     "3",
                                                     7));
}

// Best-fit mapping would read look-alike digits as ASCII digits, and so ping
// an address other than the one the report shows.
TEST(AnsiCodePage, LookAlikesAreNotFittedToAscii) {
    EXPECT_EQ(Module1::ToCodePage(u"\uff11\uff12\uff17.0.0.1"), "???.0.0.1") << "fullwidth digits";
    EXPECT_EQ(Module1::ToCodePage(u"127.0.0.\u0661"), "127.0.0.?") << "Arabic-Indic digit one";
    EXPECT_EQ(Module1::ToCodePage(u"a\U0001F600b"), "a?b") << "a surrogate pair is one character";
}

TEST(AnsiCodePage, IsTheSystemsCodePageNotLatin1) {
    RequireWestern();
    EXPECT_EQ(Module1::ToCodePage(u"\u20ac\u00e9"), "\x80\xe9");
    EXPECT_EQ(Module1::FromCodePage("\x80\xe9\xff"), u"\u20ac\u00e9\u00ff");
}

TEST(AnsiCodePage, ConversionsIntoAnAreaStopAtItsEnd) {
    std::array<char, 4> narrow{'-', '-', '-', '-'};
    EXPECT_EQ(Module1::ToCodePageInto(u"\U0001F600bcdef", std::span(narrow).first(3)), 3u);
    EXPECT_EQ(std::string(narrow.data(), 4), "?bc-") << "the rest of the area is left as it was";

    std::array<char16_t, 4> wide{u'-', u'-', u'-', u'-'};
    Module1::FromCodePageInto("xyz", std::span(wide).first(2));
    EXPECT_EQ(std::u16string(wide.data(), 4), u"xy--");

    EXPECT_EQ(Module1::ToCodePageInto(u"abc", std::span<char>()), 0u);
}

TEST(AnsiCodePage, AWholeReplyTextFitsItsArea) {
    std::u16string text(250, u'\u00e9');
    std::array<char, 250> area{};
    EXPECT_EQ(Module1::ToCodePageInto(text, area), 250u);
    std::array<char16_t, 250> back{};
    Module1::FromCodePageInto({area.data(), area.size()}, back);
    EXPECT_EQ(std::u16string(back.data(), back.size()), text);
}

}  // namespace
