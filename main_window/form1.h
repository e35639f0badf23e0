// SPDX-License-Identifier: MIT
// The program's only window. Everything static about it (controls, places,
// texts, tab order, accessible names) lives in form1.ui; this class only
// builds it and runs the Ping command when the button is clicked.
#pragma once

#include <QWidget>

#include "main_window/fault_report.h"
#include "ui_form1.h"

class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);

    // Replaces how a fault raised during a click is shown; tests use this
    // to observe it without a modal dialog.
    void setFaultReporter(FaultReporter reporter);

    // The Ping command: one synchronous echo probe to the address typed in
    // the four boxes, reported in Label1.
    void Command1_Click();

private:
    // What a click on Command1 runs: Command1_Click, with any fault it
    // raises reported here so that it never unwinds through Qt.
    void DispatchCommand1Click() noexcept;

    Ui::Form1 ui;
    FaultReporter faultReporter_ = ShowFaultDialog;
};
