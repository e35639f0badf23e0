// SPDX-License-Identifier: MIT
// Binding system routines by name: what exists binds, what does not is a
// fault naming it, and the program goes on.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/windows/no_reply_status.h"
#include "platform/windows/routine_binding.h"

namespace {

using platform::windows::BindRoutine;
using platform::windows::RoutineBindingFault;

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
        platform::windows::SystemFolderLookup lookup;
    };
    const Row rows[] = {
        {"the lookup fails", [](wchar_t*, std::uint32_t) -> std::uint32_t { return 0; }},
        {"the folder fills the buffer", [](wchar_t*, std::uint32_t size) { return size; }},
        {"the folder is longer than the buffer", [](wchar_t*, std::uint32_t size) { return size + 40; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            platform::windows::BindRoutine(L"icmp.dll", "IcmpCreateFile", row.lookup);
            ADD_FAILURE() << "bound without knowing the system folder";
        } catch (const RoutineBindingFault& fault) {
            EXPECT_NE(std::string(fault.what()).find("icmp.dll"), std::string::npos) << fault.what();
        }
    }
}

// The process-wide setting the entry point makes: Wine, like Windows 8 and
// later, has it; binding by name works on after it.
TEST(RoutineBinding, TheSearchCanBeRestrictedToTheSystemFolder) {
    EXPECT_TRUE(platform::windows::RestrictLibrarySearchToSystemFolder());
    EXPECT_NE(BindRoutine(L"WSOCK32.DLL", "WSAStartup"), nullptr);
    EXPECT_NE(BindRoutine(L"icmp.dll", "IcmpSendEcho"), nullptr);
}

TEST(RoutineBinding, AFailedBindingCanBeFollowedByAGoodOne) {
    EXPECT_NE(FaultOf(L"icmp.dll", "NoSuchRoutine"), "no fault");
    EXPECT_NE(BindRoutine(L"icmp.dll", "IcmpCreateFile"), nullptr);
}

}  // namespace

namespace {

// A failed echo's status comes from GetLastError(): IP status codes as they
// are, every other error as "General Failure", never 0 ("Success!").
TEST(NoReplyStatus, IsTheIpStatusCodeOrGeneralFailure) {
    struct Row {
        std::uint32_t lastError;
        std::int32_t status;
    };
    for (const Row row : {Row{11010, 11010}, Row{11003, 11003}, Row{11001, 11001}, Row{11050, 11050}, Row{11032, 11032},
                          Row{11000, 11050}, Row{11051, 11050}, Row{0, 11050}, Row{122, 11050}, Row{87, 11050},
                          Row{0xFFFFFFFFu, 11050}}) {
        EXPECT_EQ(platform::windows::StatusOfNoReply(row.lastError), row.status) << row.lastError;
    }
}

}  // namespace
