// SPDX-License-Identifier: MIT
#include "main_window/fault_report.h"

#include <QMessageBox>

#include <exception>

namespace {

void Report(const FaultReporter& reporter, const QString& message) noexcept {
    // A reporter that fails itself must not take the program down with it;
    // the fault it was showing is then dropped.
    try {
        if (reporter) reporter(message);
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
    } catch (const std::exception& fault) {
        Report(reporter, QString::fromLocal8Bit(fault.what()));
    } catch (...) {
        Report(reporter, QStringLiteral("An unknown error interrupted the last action."));
    }
}
