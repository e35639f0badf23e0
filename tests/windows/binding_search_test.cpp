// SPDX-License-Identifier: MIT
// Where the binding loads from, in a Wine prefix of its own that
// tests/windows/run-binding-search-test makes: test system libraries in the
// system folder whose routines forward as a system library's may (through
// two hops, to real and made-up API sets, in a circle), copies that log
// their loads beside this program and in the current folder under every
// name a forward leads to, and a stand-in system icmp.dll. Each library
// writes a line to the file QUORVALE_PLANTED_LOG names when it loads,
// naming the file it was loaded from.
//
// The SearchRestriction tests change the whole process: the script runs
// them in a process of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/icmp_api.h"
#include "win32_support/routine_binding.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using win32_support::AnyRoutine;
using win32_support::BindRoutine;
using win32_support::RoutineBindingFault;

constexpr wchar_t kForwarder[] = L"quorvale-forwarder.dll";

std::string Lowered(std::string text) {
    for (char& unit : text) unit = unit >= 'A' && unit <= 'Z' ? static_cast<char>(unit - 'A' + 'a') : unit;
    return text;
}

std::string Narrowed(std::wstring_view text) {
    std::string narrow;
    for (const wchar_t unit : text) narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return narrow;
}

std::wstring LogPath() {
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetEnvironmentVariableW(L"QUORVALE_PLANTED_LOG", path.data(), path.size());
    return length > 0 && length < path.size() ? std::wstring(path.data(), length) : std::wstring();
}

void ForgetLoads() { DeleteFileW(LogPath().c_str()); }

// Every library file loaded since the last ForgetLoads, in lower case.
std::vector<std::string> Loads() {
    std::vector<std::string> loads;
    std::ifstream log(Narrowed(LogPath()));
    for (std::string line; std::getline(log, line);) {
        const std::size_t end = line.find(" loaded by ");
        if (end != std::string::npos) loads.push_back(Lowered(line.substr(0, end)));
    }
    return loads;
}

// The system folder with a backslash after it, in lower case.
std::string SystemFolder() {
    std::array<wchar_t, MAX_PATH> folder{};
    const UINT length = GetSystemDirectoryW(folder.data(), folder.size());
    return Lowered(Narrowed({folder.data(), length})) + "\\";
}

std::vector<std::string> LoadsOutsideTheSystemFolder() {
    std::vector<std::string> outside;
    for (const std::string& load : Loads()) {
        if (!load.starts_with(SystemFolder())) outside.push_back(load);
    }
    return outside;
}

// Loads of a library file of this name (lower case), from any folder.
std::vector<std::string> LoadsNamed(const std::string& file) {
    std::vector<std::string> named;
    for (const std::string& load : Loads()) {
        if (load.ends_with("\\" + file)) named.push_back(load);
    }
    return named;
}

// The file of the library a bound routine lives in, in lower case.
std::string FileOf(AnyRoutine routine) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(routine), &module)) {
        return "no library";
    }
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = GetModuleFileNameW(module, path.data(), path.size());
    return Lowered(Narrowed({path.data(), length}));
}

std::string FaultOf(const wchar_t* library, const char* routine) {
    try {
        BindRoutine(library, routine);
    } catch (const RoutineBindingFault& fault) {
        return fault.what();
    }
    return "no fault";
}

class PrivatePrefix : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(LogPath().empty()) << "run this through tests/windows/run-binding-search-test";
        ForgetLoads();
    }
};

using ForwardChain = PrivatePrefix;

// Each hop's library is loaded from the system folder, the last one too: a
// copy of each lies beside the program and in the current folder, and the
// system would look there first.
TEST_F(ForwardChain, EveryHopComesFromTheSystemFolder) {
    struct Row {
        const char* name;
        const char* routine;
        const char* end;
    };
    for (const Row row :
         {Row{"one hop", "OneHop", "quorvale-hop-end-a.dll"}, Row{"two hops", "TwoHops", "quorvale-hop-end-b.dll"},
          Row{"two hops, the second by ordinal", "TwoHopsTheSecondByOrdinal", "quorvale-hop-end-c.dll"}}) {
        SCOPED_TRACE(row.name);
        try {
            EXPECT_EQ(FileOf(BindRoutine(kForwarder, row.routine)), SystemFolder() + row.end);
        } catch (const RoutineBindingFault& fault) {
            ADD_FAILURE() << fault.what();
        }
        EXPECT_THAT(LoadsOutsideTheSystemFolder(), IsEmpty());
        ForgetLoads();
    }
}

// A chain that leads back into itself is refused, not left to the system
// (Wine's own resolution of it overflows the stack).
TEST_F(ForwardChain, ACircleIsAFaultNamingTheRoutine) {
    EXPECT_THAT(FaultOf(kForwarder, "InACircle"), HasSubstr("InACircle"));
    EXPECT_THAT(LoadsOutsideTheSystemFolder(), IsEmpty());
}

// The longest chain the binding follows is eight forwards: that one binds,
// from the system folder, and one forward more is refused with a fault
// that names the routine and the limit.
TEST_F(ForwardChain, EightForwardsBindAndNineAreAFault) {
    try {
        EXPECT_EQ(FileOf(BindRoutine(kForwarder, "Chain8")), SystemFolder() + "quorvale-hop-end-a.dll");
    } catch (const RoutineBindingFault& fault) {
        ADD_FAILURE() << fault.what();
    }
    const std::string fault = FaultOf(kForwarder, "Chain9");
    EXPECT_THAT(fault, HasSubstr("Chain9"));
    EXPECT_THAT(fault, HasSubstr("forwarded more than 8 times"));
    EXPECT_THAT(LoadsOutsideTheSystemFolder(), IsEmpty());
}

using ApiSetForward = PrivatePrefix;

// A real API set binds to the library the system maps it to, never to a
// file of the set's name: copies of that name lie beside the program, in
// the current folder and in the system folder itself.
TEST_F(ApiSetForward, BindsToTheLibraryTheSystemMapsTheSetTo) {
    struct Row {
        const char* name;
        const char* routine;
        const char* file;
    };
    for (const Row row : {Row{"an api- set", "ToApiSet", "api-ms-win-core-synch-l1-2-0.dll"},
                          Row{"an ext- set", "ToExtensionSet", "ext-ms-win-gdi-draw-l1-1-0.dll"}}) {
        SCOPED_TRACE(row.name);
        try {
            const std::string file = FileOf(BindRoutine(kForwarder, row.routine));
            EXPECT_TRUE(file.starts_with(SystemFolder())) << file;
            EXPECT_FALSE(file.ends_with(row.file)) << file;
        } catch (const RoutineBindingFault& fault) {
            ADD_FAILURE() << fault.what();
        }
        EXPECT_THAT(LoadsNamed(row.file), IsEmpty());
        ForgetLoads();
    }
}

// A name in the form of an API set that the system does not map is refused
// with a fault naming it, and no library of that name beside the program
// or in the current folder is loaded (the system's own search would load
// the one beside the program).
TEST_F(ApiSetForward, ANameTheSystemDoesNotMapIsAFaultNamingIt) {
    struct Row {
        const char* name;
        const char* routine;
        const char* set;
    };
    for (const Row row : {Row{"an api- name", "ToUnknownApiSet", "api-ms-quorvale-planted-l1-1-0"},
                          Row{"an ext- name", "ToUnknownExtensionSet", "ext-ms-quorvale-planted-l1-1-0"},
                          Row{"an api- name that a library in the system folder has", "ToApiSetNamedFile",
                              "api-ms-quorvale-file-l1-1-0"}}) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT(FaultOf(kForwarder, row.routine), HasSubstr(row.set));
        EXPECT_THAT(LoadsOutsideTheSystemFolder(), IsEmpty());
        ForgetLoads();
    }
}

using StandInIcmpLibrary = PrivatePrefix;

// The system gives INVALID_HANDLE_VALUE, not 0, when IcmpCreateFile opens
// nothing; the stand-in system icmp.dll gives just that.
TEST_F(StandInIcmpLibrary, InvalidHandleValueIsNoHandle) {
    const platform::IcmpHandle handle = platform::IcmpCreateFile();
    EXPECT_EQ(handle, nullptr);
    if (handle != nullptr) platform::IcmpCloseHandle(handle);
    ASSERT_THAT(LoadsNamed("icmp.dll"), ::testing::ElementsAre(SystemFolder() + "icmp.dll"))
        << "the stand-in system icmp.dll did not answer, so this test saw nothing";
}

using SearchRestriction = PrivatePrefix;

std::wstring ProgramFolder() {
    std::array<wchar_t, MAX_PATH> path{};
    const std::wstring program(path.data(), GetModuleFileNameW(nullptr, path.data(), path.size()));
    return program.substr(0, program.find_last_of(L'\\'));
}

// After the process-wide setting the program's entry point makes, a load by
// bare name looks in the system folder only: the copy beside the program
// and the one in the current folder stay unloaded. The control loads the
// copy beside the program by its path, so the file is there to be found.
TEST_F(SearchRestriction, ABareNameFindsNothingBesideTheProgramOrInTheCurrentFolder) {
    ASSERT_TRUE(win32_support::RestrictLibrarySearchToSystemFolder());
    EXPECT_EQ(LoadLibraryW(L"quorvale-beside-only.dll"), nullptr);
    EXPECT_THAT(LoadsNamed("quorvale-beside-only.dll"), IsEmpty());

    const std::wstring besideTheProgram = ProgramFolder() + L"\\quorvale-beside-only.dll";
    EXPECT_NE(LoadLibraryExW(besideTheProgram.c_str(), nullptr, 0), nullptr);
    EXPECT_THAT(LoadsNamed("quorvale-beside-only.dll"), ::testing::SizeIs(1)) << "the control loaded nothing";
}

}  // namespace
