// SPDX-License-Identifier: MIT
#include "main_window/form1.h"

#include <QString>

#include <cstdint>
#include <string>
#include <utility>

#include "echo_probe/module1.h"

namespace {

// The three-line report of one probe: the address as the probe left it, the
// status in words, and the round trip as a signed decimal.
QString ReportText(const std::u16string& address, std::int32_t status, const Module1::EchoReply& reply) {
    const QString kLineBreak = QStringLiteral("\r\n");
    return QStringLiteral("Reply from ") + QString::fromStdU16String(address) + kLineBreak + QStringLiteral("Status ") +
           QString::fromStdU16String(Module1::StatusText(status)) + kLineBreak + QStringLiteral("Time = ") +
           QString::number(reply.RoundTripTime) + QStringLiteral(" ms");
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    // The tab stops give the right cycle, but Qt 6.4's setTabOrder leaves the
    // first-created box (Text5) at the head of the focus chain, so activation
    // would focus it; the button is first in the tab order and starts with it.
    ui.Command1->setFocus(Qt::OtherFocusReason);
    connect(ui.Command1, &QPushButton::clicked, this, &Form1::DispatchCommand1Click);
}

void Form1::setFaultReporter(FaultReporter reporter) { faultReporter_ = std::move(reporter); }

void Form1::DispatchCommand1Click() noexcept {
    RunReportingFaults([this] { Command1_Click(); }, faultReporter_);
}

void Form1::Command1_Click() {
    Module1::EchoReply reply{};
    std::int32_t status = 0;

    // Without sockets nothing is read, sent or shown: the label keeps the
    // previous report.
    if (!Module1::StartSockets()) return;

    // The boxes are read left to right and joined exactly as typed; the
    // probe alone decides whether the text is an address.
    const QString first = ui.Text2->text();
    const QString second = ui.Text3->text();
    const QString third = ui.Text4->text();
    const QString fourth = ui.Text5->text();
    std::u16string address = (first + u'.' + second + u'.' + third + u'.' + fourth).toStdU16String();

    status = Module1::PingAddress(address, reply);
    ui.Label1->setText(ReportText(address, status, reply));
    Module1::StopSockets();
}
