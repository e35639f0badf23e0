// SPDX-License-Identifier: MIT
// The program's only window. Everything static about it (controls, places,
// texts, tab order, accessible names) lives in form1.ui; this class only
// builds it and runs the Ping command when the button is clicked.
#pragma once

#include <QWidget>

#include "ui_form1.h"

class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);

    // The Ping command: one synchronous echo probe to the address typed in
    // the four boxes, reported in Label1.
    void Command1_Click();

private:
    Ui::Form1 ui;
};
