// SPDX-License-Identifier: MIT
// Binding system routines by name: what exists binds, what does not is a
// fault naming it, and the program goes on; and the system's words for an
// error code in those faults.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "tests/support/loader_routines_override.h"
#include "win32_support/routine_binding.h"
#include "win32_support/system_error.h"

namespace {

using win32_support::BindRoutine;
using win32_support::RoutineBindingFault;

std::string FaultOf(const wchar_t* library, const char* routine) {
    try {
        BindRoutine(library, routine);
    } catch (const RoutineBindingFault& fault) {
        return fault.what();
    }
    return "no fault";
}

TEST(RoutineBinding, TheSixRoutinesBind) {
    for (const char* routine : {"WSAStartup", "WSACleanup", "inet_addr"}) {
        EXPECT_NE(BindRoutine(L"WSOCK32.DLL", routine), nullptr) << routine;
    }
    for (const char* routine : {"IcmpCreateFile", "IcmpSendEcho", "IcmpCloseHandle"}) {
        EXPECT_NE(BindRoutine(L"icmp.dll", routine), nullptr) << routine;
    }
}

TEST(RoutineBinding, AMissingRoutineIsAFaultNamingIt) {
    const std::string message = FaultOf(L"icmp.dll", "IcmpSendEchoThatIsNot");
    EXPECT_NE(message.find("IcmpSendEchoThatIsNot"), std::string::npos) << message;
    EXPECT_NE(message.find("icmp.dll"), std::string::npos) << message;
}

TEST(RoutineBinding, AMissingLibraryIsAFaultNamingIt) {
    const std::string message = FaultOf(L"quorvale-no-such-library.dll", "WSAStartup");
    EXPECT_NE(message.find("quorvale-no-such-library.dll"), std::string::npos) << message;
}

// What FormatMessageW says for the code, as the test itself asks for it
// (under Wine these are Wine's words, not Windows'), without its line end,
// in UTF-8.
std::string SystemWordsFor(std::uint32_t error) {
    std::array<wchar_t, 1024> words{};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  words.data(), static_cast<DWORD>(words.size()), nullptr);
    while (length > 0 && (words[length - 1] == L'\r' || words[length - 1] == L'\n')) --length;
    if (length == 0) return {};
    std::string utf8(4 * length, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(length), utf8.data(),
                                          static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(bytes > 0 ? static_cast<std::size_t>(bytes) : 0);
    return utf8;
}

// A fault that carries a system error code says it in the system's words
// beside the number: "(error 126: ...)".
TEST(RoutineBinding, AFaultSaysItsErrorInTheSystemsWords) {
    const std::string message = FaultOf(L"quorvale-no-such-library.dll", "WSAStartup");
    const std::size_t number = message.find("(error ");
    ASSERT_NE(number, std::string::npos) << message;
    const std::uint32_t error = std::stoul(message.substr(number + 7));
    const std::string words = SystemWordsFor(error);
    ASSERT_FALSE(words.empty()) << "the system has no words for error " << error;
    EXPECT_NE(message.find("(error " + std::to_string(error) + ": " + words + ")"), std::string::npos) << message;
}

TEST(SystemErrorText, IsTheNumberAndTheSystemsWords) {
    struct Row {
        const char* name;
        std::uint32_t error;
    };
    for (const Row row : {Row{"a file that is not there", ERROR_FILE_NOT_FOUND},
                          Row{"a library that is not there", ERROR_MOD_NOT_FOUND},
                          Row{"a file that is no program", ERROR_BAD_EXE_FORMAT}}) {
        SCOPED_TRACE(row.name);
        const std::string words = SystemWordsFor(row.error);
        ASSERT_FALSE(words.empty());
        const std::string text = win32_support::SystemErrorText(row.error);
        EXPECT_EQ(text, "error " + std::to_string(row.error) + ": " + words);
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), '\r');
    }
}

// A code the system has no words for is still given by its number.
TEST(SystemErrorText, IsTheNumberAloneWithoutWords) {
    constexpr std::uint32_t kNoSuchError = 0x2FFF0001;  // a customer code with no message
    ASSERT_EQ(SystemWordsFor(kNoSuchError), "");
    EXPECT_EQ(win32_support::SystemErrorText(kNoSuchError), "error 805240833");
}

// A library is named by its bare file name; a name with a folder or drive in
// it is refused, also where it leads to a real library.
TEST(RoutineBinding, ANameWithAFolderIsAFault) {
    for (const wchar_t* library : {L"..\\quorvale-planted.dll", L"..\\system32\\icmp.dll", L"./icmp.dll",
                                   L"C:\\windows\\system32\\icmp.dll", L"C:icmp.dll", L""}) {
        SCOPED_TRACE(std::wstring(library));
        EXPECT_NE(FaultOf(library, "IcmpCreateFile"), "no fault");
    }
}

// Without the system folder there is nowhere safe to load from: the binding
// fails and names the library, and never falls back to a search by bare
// name (which would find icmp.dll, so a fallback cannot pass).
TEST(RoutineBinding, AnUnknownSystemFolderIsAFaultNamingTheLibrary) {
    struct Row {
        const char* name;
        win32_support::LoaderRoutines calls;
    };
    const Row rows[] = {
        {"the lookup fails", {[](wchar_t*, std::uint32_t) -> std::uint32_t { return 0; }}},
        {"the folder fills the buffer", {[](wchar_t*, std::uint32_t size) { return size; }}},
        {"the folder is longer than the buffer", {[](wchar_t*, std::uint32_t size) { return size + 40; }}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const test_support::ScopedLoaderRoutines scoped(row.calls);
        try {
            win32_support::BindRoutine(L"icmp.dll", "IcmpCreateFile");
            ADD_FAILURE() << "bound without knowing the system folder";
        } catch (const RoutineBindingFault& fault) {
            EXPECT_NE(std::string(fault.what()).find("icmp.dll"), std::string::npos) << fault.what();
        }
    }
}

// The process-wide setting the entry point makes: Wine, like Windows 8 and
// later, has it; binding by name works on after it.
TEST(RoutineBinding, TheSearchCanBeRestrictedToTheSystemFolder) {
    EXPECT_TRUE(win32_support::RestrictLibrarySearchToSystemFolder());
    EXPECT_NE(BindRoutine(L"WSOCK32.DLL", "WSAStartup"), nullptr);
    EXPECT_NE(BindRoutine(L"icmp.dll", "IcmpSendEcho"), nullptr);
}

TEST(RoutineBinding, AFailedBindingCanBeFollowedByAGoodOne) {
    EXPECT_NE(FaultOf(L"icmp.dll", "NoSuchRoutine"), "no fault");
    EXPECT_NE(BindRoutine(L"icmp.dll", "IcmpCreateFile"), nullptr);
}

// Optional routines: a routine the system lacks, for whatever reason, is
// nullptr and never a fault; one of a loaded library is looked up without
// loading anything.
TEST(OptionalRoutine, IsTheRoutineOrNullptrAndNeverAFault) {
    using win32_support::OptionalRoutineSource;
    struct Row {
        const char* name;
        const wchar_t* library;
        const char* routine;
        OptionalRoutineSource source;
        bool found;
    };
    const std::array<Row, 8> rows{{
        {"a routine of a loaded library", L"kernel32.dll", "GetCurrentProcessId", OptionalRoutineSource::LoadedLibrary,
         true},
        {"a missing routine of a loaded library", L"kernel32.dll", "QuorvaleNoSuchRoutine",
         OptionalRoutineSource::LoadedLibrary, false},
        {"a library that is not loaded", L"quorvale-no-such-library.dll", "WSAStartup",
         OptionalRoutineSource::LoadedLibrary, false},
        {"a routine of a system library", L"icmp.dll", "IcmpCreateFile", OptionalRoutineSource::SystemFolder, true},
        {"a missing routine of a system library", L"icmp.dll", "IcmpSendEchoThatIsNot",
         OptionalRoutineSource::SystemFolder, false},
        {"a missing system library", L"quorvale-no-such-library.dll", "WSAStartup", OptionalRoutineSource::SystemFolder,
         false},
        {"a name with a folder", L"..\\system32\\icmp.dll", "IcmpCreateFile", OptionalRoutineSource::SystemFolder,
         false},
        {"no library name", nullptr, "IcmpCreateFile", OptionalRoutineSource::SystemFolder, false},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const win32_support::AnyRoutine routine =
            win32_support::BindOptionalRoutine(row.library, row.routine, row.source);
        EXPECT_EQ(routine != nullptr, row.found);
    }
    EXPECT_EQ(win32_support::BindOptionalRoutine(L"kernel32.dll", "GetCurrentProcessId",
                                                 OptionalRoutineSource::LoadedLibrary),
              reinterpret_cast<win32_support::AnyRoutine>(
                  GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentProcessId")));
}

// A system library that nothing has loaded stays unloaded when a routine is
// looked up among the loaded ones.
TEST(OptionalRoutine, FromALoadedLibraryLoadsNothing) {
    constexpr const wchar_t* kUnloaded = L"mpr.dll";
    ASSERT_EQ(GetModuleHandleW(kUnloaded), nullptr) << "the test needs a system library nothing has loaded";
    EXPECT_EQ(win32_support::BindOptionalRoutine(kUnloaded, "WNetGetConnectionW",
                                                 win32_support::OptionalRoutineSource::LoadedLibrary),
              nullptr);
    EXPECT_EQ(GetModuleHandleW(kUnloaded), nullptr) << "the lookup loaded the library";
    EXPECT_NE(win32_support::BindOptionalRoutine(kUnloaded, "WNetGetConnectionW",
                                                 win32_support::OptionalRoutineSource::SystemFolder),
              nullptr);
}

}  // namespace
