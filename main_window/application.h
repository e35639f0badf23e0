// SPDX-License-Identifier: MIT
// The application object of the program. Qt does not carry exceptions
// through its event dispatch, so notify() is the one place that catches
// whatever escapes an event handler: it hands the message to a fault
// reporter (by default a plain error dialog) and the event loop goes on.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

class QEvent;
class QObject;

class Application : public QApplication {
public:
    using FaultReporter = std::function<void(const QString& message)>;

    Application(int& argc, char** argv);

    // Replaces how a caught fault is shown; tests use this to observe it
    // without a modal dialog.
    void setFaultReporter(FaultReporter reporter);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void report(const QString& message) noexcept;

    FaultReporter faultReporter_;
};

// The default reporter: a modal error dialog with the message.
void ShowFaultDialog(const QString& message);
