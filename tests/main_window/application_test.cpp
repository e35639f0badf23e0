// SPDX-License-Identifier: MIT
// The application's fault handler: an exception thrown inside a click on
// Ping reaches Application::notify, is shown through the fault reporter in
// place of a dialog, and the window keeps working. The fake platform layer
// throws on cue from the routine each row names.
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>

#include "main_window/application.h"
#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"

namespace {

const QString kDefaultReport = QStringLiteral("Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 5 ms");

Application& app() { return *static_cast<Application*>(QCoreApplication::instance()); }

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void faultInClickIsReportedAndProgramGoesOn_data();
    void faultInClickIsReportedAndProgramGoesOn();
    void failingReporterDoesNotEndTheProgram();

private:
    void clickPing();
    void clickPingExpectingFault();

    std::unique_ptr<Form1> form_;
    QStringList reported_;
};

void ApplicationTest::init() {
    fake_platform::Reset();
    fake_platform::script().replyRoundTrip = 5;
    reported_.clear();
    app().setFaultReporter([this](const QString& message) { reported_ << message; });
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void ApplicationTest::cleanup() {
    form_.reset();
    app().setFaultReporter(ShowFaultDialog);
    fake_platform::Reset();
}

// QTest delivers the press and release through QApplication::notify, which
// is where a real click from the window system arrives too.
void ApplicationTest::clickPing() { QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton); }

// A fault makes notify() answer that the release was not handled, which
// QTest reports as a warning: expect it, so a fault that went unnoticed
// shows up as a missing warning.
void ApplicationTest::clickPingExpectingFault() {
    QTest::ignoreMessage(QtWarningMsg, "Mouse event \"MouseRelease\" not accepted by receiving widget");
    clickPing();
}

void ApplicationTest::faultInClickIsReportedAndProgramGoesOn_data() {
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

void ApplicationTest::faultInClickIsReportedAndProgramGoesOn() {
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

    clickPingExpectingFault();

    QCOMPARE(reported_, QStringList{message});
    auto* label = form_->findChild<QLabel*>("Label1");
    QCOMPARE(label->text(), labelAfterFault);

    // The next click runs the whole command again.
    fake_platform::script().before = nullptr;
    fake_platform::record() = {};
    clickPing();
    QCOMPARE(label->text(), kDefaultReport);
    QCOMPARE(reported_.size(), 1);
    QCOMPARE(fake_platform::record().openStartups, 0);
}

void ApplicationTest::failingReporterDoesNotEndTheProgram() {
    app().setFaultReporter([](const QString&) { throw std::runtime_error("reporter broke"); });
    fake_platform::script().before = [](const std::string& called) {
        if (called == "IcmpSendEcho") throw std::runtime_error("fault in " + called);
    };
    clickPingExpectingFault();

    fake_platform::script().before = nullptr;
    clickPing();
    QCOMPARE(form_->findChild<QLabel*>("Label1")->text(), kDefaultReport);
}

int main(int argc, char* argv[]) {
    Application application(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "application_test.moc"
