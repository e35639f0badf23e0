// SPDX-License-Identifier: MIT
// Faults raised inside the window's handlers. Qt documents an exception that
// passes through its event dispatch as undefined behaviour, so a handler
// runs through RunReportingFaults where Qt calls it (its connection): a
// fault it raises abandons the handler, is shown by a fault reporter (by
// default a plain error dialog), and the event loop goes on.
#pragma once

#include <QString>

#include <functional>

using FaultReporter = std::function<void(const QString& message)>;

// The default reporter: a modal error dialog with the message.
void ShowFaultDialog(const QString& message);

// Runs the handler and hands the message of any fault it raises to the
// reporter. Lets no exception out, not even one of the reporter's own.
void RunReportingFaults(const std::function<void()>& handler, const FaultReporter& reporter) noexcept;
