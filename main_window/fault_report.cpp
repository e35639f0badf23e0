// SPDX-License-Identifier: MIT
#include "main_window/fault_report.h"

#include <QMessageBox>

#include <exception>

#include "ping_command/fault_text.h"

namespace {

void Report(const FaultReporter& reporter, const std::exception_ptr& fault) noexcept {
    // A reporter that fails itself must not take the program down with it;
    // the fault it was showing is then dropped. So is one whose message
    // cannot be made.
    try {
        if (reporter) reporter(QString::fromUtf8(PingCommand::FaultText(fault)));
    } catch (...) {
    }
}

}  // namespace

void ShowFaultDialog(const QString& message) { QMessageBox::critical(nullptr, QStringLiteral("Quorvale"), message); }

void RunReportingFaults(const std::function<void()>& handler, const FaultReporter& reporter) noexcept {
    // The handler's own objects (temporary texts, the reply record) have
    // been released by the unwinding by the time a catch clause runs.
    try {
        handler();
    } catch (...) {
        Report(reporter, std::current_exception());
    }
}
