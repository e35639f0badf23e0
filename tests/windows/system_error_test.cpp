// SPDX-License-Identifier: MIT
// The system's words for an error code in any language: kept whole from
// FormatMessageW into the fault text (UTF-8) and back into the wide text a
// dialog shows, with a stand-in FormatMessageW that gives the words of
// Russian, Greek, Chinese and Japanese Windows; and, run in a Russian
// Wine (run-in-locale), Wine's own Russian words.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/system_error_override.h"
#include "win32_support/routine_binding.h"
#include "win32_support/system_error.h"
#include "win32_support/utf8.h"

namespace {

using test_support::ScopedSystemErrorRoutines;
using win32_support::SystemErrorText;
using win32_support::Utf8FromWide;
using win32_support::WideFromUtf8;

std::string Bytes(std::u8string_view text) { return {text.begin(), text.end()}; }

// What the stand-in says, and what it was asked.
struct StandIn {
    const wchar_t* words = L"";
    DWORD result = 0;  // its length where 0, or this
    DWORD error = 0;
    DWORD flags = 0;
};
StandIn standIn;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the stand-in's script

DWORD WINAPI StandInFormatMessageW(DWORD flags, const void*, DWORD message, DWORD, wchar_t* buffer, DWORD size,
                                   va_list*) {
    standIn.flags = flags;
    standIn.error = message;
    const std::wstring_view words(standIn.words);
    DWORD copied = 0;
    for (; copied < words.size() && copied + 1 < size; ++copied) buffer[copied] = words[copied];
    buffer[copied] = L'\0';
    return standIn.result != 0 ? standIn.result : copied;
}

class WithStandInWords : public ::testing::Test {
protected:
    void SetUp() override { standIn = StandIn{}; }
    ScopedSystemErrorRoutines scoped_{{StandInFormatMessageW}};
};

TEST_F(WithStandInWords, TheFaultTextKeepsTheSystemsWordsInAnyLanguage) {
    struct Row {
        const char* name;
        const wchar_t* words;  // as FormatMessageW gives them
        std::uint32_t error;
        std::u8string_view text;  // the fault text's bytes
    };
    const Row rows[] = {
        {"Russian", L"Не найден указанный модуль.\r\n", 126, u8"error 126: Не найден указанный модуль."},
        {"Greek", L"Δεν είναι δυνατή η εύρεση της καθορισμένης λειτουργικής μονάδας.\r\n", 126,
         u8"error 126: Δεν είναι δυνατή η εύρεση της καθορισμένης λειτουργικής μονάδας."},
        {"Chinese", L"找不到指定的模块。\r\n", 126, u8"error 126: 找不到指定的模块。"},
        {"Japanese", L"指定されたファイルが見つかりません。\r\n", 2, u8"error 2: 指定されたファイルが見つかりません。"},
        {"a character beyond 16 bits, a surrogate pair", L"\U0001D11E \u00e9t\u00e9 \r\n", 5,
         u8"error 5: \U0001D11E \u00e9t\u00e9"},
        {"a lone surrogate", L"a\xD800z", 8, u8"error 8: a\uFFFDz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        standIn.words = row.words;
        EXPECT_EQ(SystemErrorText(row.error), Bytes(row.text));
        EXPECT_EQ(standIn.error, row.error);
        EXPECT_EQ(standIn.flags, static_cast<DWORD>(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS));
    }
}

TEST_F(WithStandInWords, IsTheNumberAloneWithoutWordsThatFit) {
    struct Row {
        const char* name;
        const wchar_t* words;
        DWORD result;
    };
    for (const Row row : {Row{"no words", L"", 0}, Row{"only a line end", L"\r\n", 0},
                          Row{"words as long as the buffer", L"Too long", 1024}}) {
        SCOPED_TRACE(row.name);
        standIn.words = row.words;
        standIn.result = row.result;
        EXPECT_EQ(SystemErrorText(31), "error 31");
    }
}

// A library's name in any language, with the system's words beside it.
TEST_F(WithStandInWords, ABindingFaultNamesTheLibraryInItsOwnLetters) {
    standIn.words = L"Не найден указанный модуль.\r\n";
    std::string message = "no fault";
    try {
        win32_support::BindRoutine(L"библиотека-которой-нет.dll", "WSAStartup");
    } catch (const win32_support::RoutineBindingFault& fault) {
        message = fault.what();
    }
    const std::string start = Bytes(u8"Cannot load the system library библиотека-которой-нет.dll (error ");
    const std::string end = Bytes(u8": Не найден указанный модуль.)");
    ASSERT_GT(message.size(), start.size() + end.size()) << message;
    EXPECT_EQ(message.substr(0, start.size()), start) << message;
    EXPECT_EQ(message.substr(message.size() - end.size()), end) << message;
}

TEST(Utf8, TurnsWideTextIntoUtf8AndBack) {
    struct Row {
        const char* name;
        std::wstring_view wide;
        std::u8string_view utf8;
    };
    const Row rows[] = {
        {"empty", L"", u8""},
        {"ASCII", L"error 126", u8"error 126"},
        {"Cyrillic", L"Модуль не найден.", u8"Модуль не найден."},
        {"a surrogate pair", L"\U0001D11E", u8"\U0001D11E"},
        {"a NUL inside", std::wstring_view(L"a\0b", 3), std::u8string_view(u8"a\0b", 3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Utf8FromWide(row.wide), Bytes(row.utf8));
        EXPECT_EQ(WideFromUtf8(Bytes(row.utf8)), row.wide);
    }
}

// Bytes that are no UTF-8, which a fault's message may hold where it came
// from elsewhere, become U+FFFD each, never a shorter or a longer read.
TEST(Utf8, EachByteThatIsNoUtf8BecomesAReplacementCharacter) {
    EXPECT_EQ(WideFromUtf8("a\xff"
                           "b"),
              L"a\uFFFDb");
    EXPECT_EQ(WideFromUtf8("\xd0"), L"\uFFFD") << "a character cut short";
    EXPECT_EQ(WideFromUtf8("\xe9t\xe9"), L"\uFFFDt\uFFFD") << "Latin-1, not UTF-8";
}

// Run by run-in-locale ru_RU.UTF-8: Wine 8's own Russian words, as a
// Russian Windows shows its own.
TEST(InRussian, TheFaultTextHasTheSystemsRussianWords) {
    ASSERT_EQ(GetUserDefaultUILanguage(), 0x0419) << "Wine runs in another language than Russian";
    struct Row {
        std::uint32_t error;
        std::u8string_view text;
    };
    for (const Row row : {Row{ERROR_FILE_NOT_FOUND, u8"error 2: Файл не найден."},
                          Row{ERROR_MOD_NOT_FOUND, u8"error 126: Модуль не найден."}}) {
        EXPECT_EQ(SystemErrorText(row.error), Bytes(row.text));
    }
}

}  // namespace
