// SPDX-License-Identifier: MIT
#include "main_window/form1.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>

#include <memory>
#include <string>
#include <utility>

#include "main_window/form1_accessible.h"
#include "ping_command/ping_command.h"
#include "ui_form1.h"

Form1::Form1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Form1>()) {
    InstallForm1Accessibility();
    ui->setupUi(this);
    layout_.Capture(*this, Form1TextsToFit());
    layout_.Apply();
    // The tab stops give the right cycle, but Qt 6.4's setTabOrder leaves the
    // first-created box (Text5) at the head of the focus chain, so activation
    // would focus it; the button is first in the tab order and starts with it.
    ui->Command1->setFocus(Qt::OtherFocusReason);
    ui->Command1->installEventFilter(this);
    connect(ui->Command1, &QPushButton::clicked, this, &Form1::DispatchCommand1Click);
}

Form1::~Form1() = default;

void Form1::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) layout_.Apply();
    QWidget::changeEvent(event);
}

namespace {

bool IsReturnOrEnter(const QKeyEvent& event) { return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter; }

bool IsUnmodified(const QKeyEvent& event) { return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

// Plain Return or the keypad's Enter: the keys that press a dialog's
// default button.
bool IsEnterKey(const QKeyEvent& event) { return IsReturnOrEnter(event) && IsUnmodified(event); }

}  // namespace

void Form1::keyPressEvent(QKeyEvent* event) {
    if (!IsEnterKey(*event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A held key pings once, not once per repeat: each probe may wait a
    // second, and repeats would queue behind it.
    if (!event->isAutoRepeat()) ui->Command1->click();
    event->accept();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->Command1 && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (IsReturnOrEnter(key) && !IsUnmodified(key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::SetFaultReporter(FaultReporter reporter) { faultReporter_ = std::move(reporter); }

void Form1::DispatchCommand1Click() noexcept {
    RunReportingFaults([this] { Command1_Click(); }, faultReporter_);
}

QLineEdit* Form1::Box(PingCommand::OctetBox box) const {
    switch (box) {
        case PingCommand::OctetBox::Text2:
            return ui->Text2;
        case PingCommand::OctetBox::Text3:
            return ui->Text3;
        case PingCommand::OctetBox::Text4:
            return ui->Text4;
        case PingCommand::OctetBox::Text5:
            return ui->Text5;
    }
    return ui->Text2;  // not reached: every box is listed above
}

void Form1::Command1_Click() {
    const auto readBox = [this](PingCommand::OctetBox box) { return Box(box)->text().toStdU16String(); };
    const auto writeLabel = [this](const std::u16string& caption) {
        ui->Label1->setText(QString::fromStdU16String(caption));
        AnnounceReport(ui->Label1);
    };
    PingCommand::Run(readBox, writeLabel);
}
