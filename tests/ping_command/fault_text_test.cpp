// SPDX-License-Identifier: MIT
// The text both windows show for a fault: the exception's own message byte
// for byte, and one fixed text for whatever carries none.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "ping_command/fault_text.h"

namespace {

// Checks the text produced for a captured fault by passing a table of exception pointers to
// FaultText and comparing the results. Faults derived from std::exception must give back their
// message unchanged, even when it is empty, and the rest one fixed sentence.
struct FaultCase {
    const char* name;
    std::exception_ptr fault;
    std::string text;
};

TEST(FaultText, IsTheMessageOrTheUnknownFaultsText) {
    const std::string unknown = "An unknown error interrupted the last action.";
    const FaultCase cases[] = {
        {"a runtime error's message",
         std::make_exception_ptr(std::runtime_error("Cannot find the routine IcmpSendEcho in icmp.dll")),
         "Cannot find the routine IcmpSendEcho in icmp.dll"},
        {"another standard exception's message", std::make_exception_ptr(std::logic_error("Form1 has no control 1003")),
         "Form1 has no control 1003"},
        {"bytes beyond ASCII, as they are", std::make_exception_ptr(std::runtime_error("Fehler \xC3\xBC \xFF")),
         "Fehler \xC3\xBC \xFF"},
        {"an empty message stays empty", std::make_exception_ptr(std::runtime_error("")), ""},
        {"a thrown number", std::make_exception_ptr(42), unknown},
        {"a thrown text that is no exception", std::make_exception_ptr("a C string"), unknown},
        {"no fault at all", nullptr, unknown},
    };
    // The last row holds a null pointer. Rethrowing null is undefined, so FaultText has to deal
    // with it before any rethrow. The trace names the failing row.
    for (const FaultCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PingCommand::FaultText(row.fault), row.text);
    }
}

}  // namespace
