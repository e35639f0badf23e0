// SPDX-License-Identifier: MIT
// The program's only window. Everything static about it (controls, places,
// texts, tab order, accessible names) lives in form1.ui; this class only
// builds it and runs the Ping command when the button is clicked.
#pragma once

#include <QWidget>

#include "ping_command/ping_command.h"
#include "ui_form1.h"

class QLineEdit;

class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);

    // The Ping command (ping_command/) on this window's boxes and label.
    void Command1_Click();

private:
    QLineEdit* Box(PingCommand::OctetBox box) const;

    Ui::Form1 ui;
};
