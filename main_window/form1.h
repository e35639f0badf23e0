// SPDX-License-Identifier: MIT
// The program's only window. Everything static about it (controls, places,
// texts, tab order, accessible names) lives in form1.ui; this class builds
// it, lays its places out at the window's font (font_layout.h), and runs
// the Ping command when the button is clicked or Return or Enter pressed.
// What assistive tools see beyond that is in form1_accessible.h.
#pragma once

#include <QWidget>

#include <memory>

#include "main_window/fault_report.h"
#include "main_window/font_layout.h"
#include "ping_command/ping_command.h"

class QEvent;
class QKeyEvent;
class QLineEdit;

namespace Ui {
class Form1;  // uic's, from form1.ui
}

class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Replaces how a fault raised during a click is shown; tests use this
    // to observe it without a modal dialog.
    void SetFaultReporter(FaultReporter reporter);

    // The Ping command (ping_command/) on this window's boxes and label.
    void Command1_Click();

protected:
    // Lays the window out again when its font changes (the application's
    // font or the desktop's, through the platform theme).
    void changeEvent(QEvent* event) override;
    // Return and Enter ping, as they press a dialog's default button:
    // pressed on a focused box (which passes them on) or on the button
    // (where Qt's default theme presses a button on Space only). Held
    // with Ctrl, Alt or Shift they do nothing, and a held key pings once.
    void keyPressEvent(QKeyEvent* event) override;
    // Keeps a modified Return or Enter from the button, which a theme
    // that presses buttons on Return (gtk3) would press whatever is held.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a click on Command1 runs: Command1_Click, with any fault it
    // raises reported here so that it never unwinds through Qt.
    void DispatchCommand1Click() noexcept;
    QLineEdit* Box(PingCommand::OctetBox box) const;

    std::unique_ptr<Ui::Form1> ui;
    FontFollowingLayout layout_;
    FaultReporter faultReporter_ = ShowFaultDialog;
};
