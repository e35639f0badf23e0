// SPDX-License-Identifier: MIT
#include "main_window/application.h"

#include <QMessageBox>

#include <exception>
#include <utility>

void ShowFaultDialog(const QString& message) { QMessageBox::critical(nullptr, QStringLiteral("Quorvale"), message); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv), faultReporter_(ShowFaultDialog) {}

void Application::setFaultReporter(FaultReporter reporter) { faultReporter_ = std::move(reporter); }

bool Application::notify(QObject* receiver, QEvent* event) {
    // The handler's own objects (temporary texts, the reply record) have
    // been released by the unwinding by the time a catch clause runs.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& fault) {
        report(QString::fromLocal8Bit(fault.what()));
    } catch (...) {
        report(QStringLiteral("An unknown error interrupted the last action."));
    }
    return false;
}

void Application::report(const QString& message) noexcept {
    // A reporter that fails itself must not take the program down with it;
    // the fault it was showing is then dropped.
    try {
        if (faultReporter_) faultReporter_(message);
    } catch (...) {
    }
}
