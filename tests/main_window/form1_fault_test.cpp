// SPDX-License-Identifier: MIT
// Faults raised during a click on Ping: the fault is caught where the
// click reaches Form1, shown through the fault reporter in place of a
// dialog, StopSockets is not called for that run, and the window keeps
// working. The fake platform layer throws on cue from the routine each row
// names. The test runs under a plain QApplication, as the program does: a
// fault that escaped into Qt's event dispatch would end the test.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"

namespace {

const QString kDefaultReport = QStringLiteral("Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 5 ms");

long CallsOf(const std::string& routine) {
    const auto& calls = fake_platform::record().calls;
    return std::count(calls.begin(), calls.end(), routine);
}

}  // namespace

class Form1FaultTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void faultInClickIsReportedAndProgramGoesOn_data();
    void faultInClickIsReportedAndProgramGoesOn();
    void failingReporterDoesNotEndTheProgram();

private:
    void clickPing();

    std::unique_ptr<Form1> form_;
    QStringList reported_;
};

void Form1FaultTest::init() {
    fake_platform::Reset();
    fake_platform::script().replyRoundTrip = 5;
    reported_.clear();
    form_ = std::make_unique<Form1>();
    form_->SetFaultReporter([this](const QString& message) { reported_ << message; });
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void Form1FaultTest::cleanup() {
    form_.reset();
    fake_platform::Reset();
}

// A real press and release through QApplication::notify, which is where a
// click from the window system arrives too.
void Form1FaultTest::clickPing() { QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton); }

void Form1FaultTest::faultInClickIsReportedAndProgramGoesOn_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<bool>("standardException");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("labelAfterFault");

    QTest::newRow("start-up throws before anything is read") << "WSAStartup" << true << "fault in WSAStartup"
                                                             << "";
    QTest::newRow("address parser throws") << "inet_addr" << true << "fault in inet_addr"
                                           << "";
    QTest::newRow("echo routine throws while the probe waits") << "IcmpSendEcho" << true << "fault in IcmpSendEcho"
                                                               << "";
    QTest::newRow("clean-up throws after the report is written")
        << "WSACleanup" << true << "fault in WSACleanup" << kDefaultReport;
    QTest::newRow("something that is not a std::exception")
        << "IcmpSendEcho" << false << "An unknown error interrupted the last action."
        << "";
}

void Form1FaultTest::faultInClickIsReportedAndProgramGoesOn() {
    QFETCH(QString, routine);
    QFETCH(bool, standardException);
    QFETCH(QString, message);
    QFETCH(QString, labelAfterFault);
    const std::string thrower = routine.toStdString();
    fake_platform::script().before = [thrower, standardException](const std::string& called) {
        if (called != thrower) return;
        if (standardException) throw std::runtime_error("fault in " + called);
        throw 42;
    };

    clickPing();

    QCOMPARE(reported_, QStringList{message});
    auto* label = form_->findChild<QLabel*>("Label1");
    QCOMPARE(label->text(), labelAfterFault);
    // The fault abandoned the run: StopSockets was reached only where it
    // raised the fault itself.
    QCOMPARE(CallsOf("WSACleanup"), thrower == "WSACleanup" ? 1L : 0L);

    // The next click runs the whole command again.
    fake_platform::script().before = nullptr;
    fake_platform::record() = {};
    clickPing();
    QCOMPARE(label->text(), kDefaultReport);
    QCOMPARE(reported_.size(), 1);
    QCOMPARE(fake_platform::record().openStartups, 0);
}

void Form1FaultTest::failingReporterDoesNotEndTheProgram() {
    form_->SetFaultReporter([](const QString&) { throw std::runtime_error("reporter broke"); });
    fake_platform::script().before = [](const std::string& called) {
        if (called == "IcmpSendEcho") throw std::runtime_error("fault in " + called);
    };
    clickPing();

    fake_platform::script().before = nullptr;
    clickPing();
    QCOMPARE(form_->findChild<QLabel*>("Label1")->text(), kDefaultReport);
}

QTEST_MAIN(Form1FaultTest)

#include "form1_fault_test.moc"
