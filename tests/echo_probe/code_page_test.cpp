// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>

#include "echo_probe/code_page.h"

namespace {

// Checks the conversions between UTF-16 and one-byte text: narrowing against a table of cases, a
// round trip over all 256 byte values, and writes into areas shorter than the text.
struct Case {
    const char* name;
    std::u16string wide;
    std::string narrow;
};

class CodePage : public ::testing::TestWithParam<Case> {};

TEST_P(CodePage, NarrowsOneByteForEachCharacter) { EXPECT_EQ(Module1::ToCodePage(GetParam().wide), GetParam().narrow); }

INSTANTIATE_TEST_SUITE_P(
    Texts, CodePage,
    ::testing::Values(Case{"Ascii", u"192.168.1.1", "192.168.1.1"}, Case{"Empty", u"", ""},
                      Case{"Latin1KeepsItsByte", u"\u00e9\u00ff", "\xe9\xff"},
                      Case{"OutsideLatin1IsQuestionMark", u"1\u0100.\u20ac", "1?.?"},
                      Case{"SurrogatePairIsOneCharacter", u"a\U0001F600b", "a?b"},
                      Case{"LoneHighSurrogate", std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
                      Case{"LoneLowSurrogate", std::u16string(u"a") + char16_t(0xDC00), "a?"},
                      Case{"HighSurrogateAtEnd", std::u16string(u"1") + char16_t(0xDBFF), "1?"},
                      Case{"ControlCharactersPassThrough", std::u16string(u"1\t2\r\n", 5) + char16_t(0),
                           std::string("1\t2\r\n\0", 6)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePage, WidensEveryByteToTheSameValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::u16string wide = Module1::FromCodePage(all);
    ASSERT_EQ(wide.size(), 256u);
    // Bytes from 0x80 up are negative where char is signed; a widening that extended the sign
    // would give 0xFFE9 for 0xE9 and fail here.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(wide[b], char16_t(b));
    EXPECT_EQ(Module1::ToCodePage(wide), all) << "the round trip keeps text the code page holds";
}

}  // namespace

namespace {

TEST(CodePage, ConversionsIntoAnAreaStopAtItsEnd) {
    std::array<char, 4> narrow{'-', '-', '-', '-'};
    EXPECT_EQ(Module1::ToCodePageInto(u"\U0001F600bcdef", std::span(narrow).first(3)), 3u);
    EXPECT_EQ(std::string(narrow.data(), 4), "?bc-");

    std::array<char16_t, 4> wide{u'-', u'-', u'-', u'-'};
    Module1::FromCodePageInto("\xe9xyz", std::span(wide).first(2));
    EXPECT_EQ(std::u16string(wide.data(), 4), u"\u00e9x--");
}

}  // namespace
