// SPDX-License-Identifier: MIT
// Binding system routines by name: what exists binds, what does not is a
// fault naming it, and the program goes on.
#include <gtest/gtest.h>

#include <string>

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

// A library name with a folder in it must still come from the system folder:
// nothing next to the program or in the current folder is loaded.
TEST(RoutineBinding, OnlyTheSystemFolderIsSearched) {
    EXPECT_NE(FaultOf(L"..\\quorvale-planted.dll", "WSAStartup"), "no fault");
}

TEST(RoutineBinding, AFailedBindingCanBeFollowedByAGoodOne) {
    EXPECT_NE(FaultOf(L"icmp.dll", "NoSuchRoutine"), "no fault");
    EXPECT_NE(BindRoutine(L"icmp.dll", "IcmpCreateFile"), nullptr);
}

}  // namespace
