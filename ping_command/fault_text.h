// SPDX-License-Identifier: MIT
// The message both windows show for a fault that interrupted one of their
// handlers (a click's Ping command, a window message), free of any
// toolkit: the exception's own message, or one fixed text for anything
// thrown that is no std::exception. The bytes are the exception's as they
// are: UTF-8, the one encoding of the program's fault texts, in which the
// system's words in any language travel (the Win32 window's come from
// FormatMessageW); each window turns them into its toolkit's text.
#pragma once

#include <exception>
#include <string>

namespace PingCommand {

// The text for a fault that carries no message of its own.
inline constexpr char kUnknownFaultText[] = "An unknown error interrupted the last action.";

// The message for the fault; kUnknownFaultText for an empty pointer too.
std::string FaultText(const std::exception_ptr& fault);

}  // namespace PingCommand
