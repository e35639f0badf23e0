// SPDX-License-Identifier: MIT
// Faults raised during a click on Ping: the fault is caught where the
// click reaches Form1 and shown through its fault reporter, StopSockets is
// not called for that run, and the window keeps working. Each row names
// the routine of the fake platform layer that throws on cue, and the
// reporter that shows the fault: one that records the message in place of
// a dialog, or the window's default, the modal error dialog as the program
// shows it. The test runs under a plain QApplication, as the program does:
// a fault that escaped into Qt's event dispatch would end the test.
//
// While a dialog's own event loop runs, a timer looks for it among the
// top-level widgets, records what it shows and closes it with its OK
// button; a dialog that never comes (or another kind of window) fails the
// row, and a last timer closes whatever modal window is left so that the
// test never hangs.
#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"

namespace {

const QString kDefaultReport = QStringLiteral("Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 5 ms");
const QString kUnknownFault = QStringLiteral("An unknown error interrupted the last action.");

// Who shows the fault in a row.
enum class Reporter { Recording, Dialog };

// What the dialog showed when it was found.
struct SeenDialog {
    bool found = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool applicationModal = false;
    bool closedWithOk = false;
};

QMessageBox* VisibleMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
}

long CallsOf(const std::string& routine) {
    const auto& calls = fake_platform::record().calls;
    return std::count(calls.begin(), calls.end(), routine);
}

}  // namespace

Q_DECLARE_METATYPE(Reporter)

class Form1FaultTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void faultInClickIsReportedAndProgramGoesOn_data();
    void faultInClickIsReportedAndProgramGoesOn();
    void failingReporterDoesNotEndTheProgram();

private:
    // A real press and release through QApplication::notify, which is
    // where a click from the window system arrives too. From inside
    // whatever modal loop the click opens, finds the message box, records
    // it into seen_ and closes it.
    void clickPing();

    std::unique_ptr<Form1> form_;  // with its default reporter, the dialog
    QStringList reported_;
    SeenDialog seen_;
};

void Form1FaultTest::init() {
    fake_platform::Reset();
    fake_platform::script().replyRoundTrip = 5;
    reported_.clear();
    seen_ = SeenDialog{};
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void Form1FaultTest::cleanup() {
    form_.reset();
    fake_platform::Reset();
}

void Form1FaultTest::clickPing() {
    constexpr int kLookEveryMs = 20;
    constexpr int kGiveUpAfterMs = 5000;
    QTimer finder;
    finder.setInterval(kLookEveryMs);
    QObject::connect(&finder, &QTimer::timeout, [this, &finder] {
        QMessageBox* box = VisibleMessageBox();
        if (box == nullptr) return;
        finder.stop();
        seen_.found = true;
        seen_.title = box->windowTitle();
        seen_.text = box->text();
        seen_.icon = box->icon();
        seen_.applicationModal = box->windowModality() == Qt::ApplicationModal;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok); ok != nullptr) {
            seen_.closedWithOk = true;
            ok->click();
        } else {
            box->reject();
        }
    });
    finder.start();
    // Should the finder miss a modal window, it is closed here, and the
    // row fails on what the finder did not see.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) modal->close();
    });
    giveUp.start(kGiveUpAfterMs);
    QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton);
}

void Form1FaultTest::faultInClickIsReportedAndProgramGoesOn_data() {
    QTest::addColumn<Reporter>("reporter");
    QTest::addColumn<QString>("routine");
    QTest::addColumn<bool>("standardException");
    QTest::addColumn<QByteArray>("thrown");  // a std::exception's message, UTF-8
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("labelAfterFault");

    QTest::newRow("start-up throws before anything is read")
        << Reporter::Recording << "WSAStartup" << true << QByteArray("fault in WSAStartup") << "fault in WSAStartup"
        << "";
    QTest::newRow("address parser throws")
        << Reporter::Recording << "inet_addr" << true << QByteArray("fault in inet_addr") << "fault in inet_addr"
        << "";
    QTest::newRow("echo routine throws while the probe waits")
        << Reporter::Recording << "IcmpSendEcho" << true << QByteArray("fault in IcmpSendEcho")
        << "fault in IcmpSendEcho"
        << "";
    QTest::newRow("clean-up throws after the report is written")
        << Reporter::Recording << "WSACleanup" << true << QByteArray("fault in WSACleanup") << "fault in WSACleanup"
        << kDefaultReport;
    QTest::newRow("something that is not a std::exception")
        << Reporter::Recording << "IcmpSendEcho" << false << QByteArray() << kUnknownFault << "";
    QTest::newRow("the dialog shows a std::exception's own message")
        << Reporter::Dialog << "IcmpSendEcho" << true << QByteArray("fault in IcmpSendEcho") << "fault in IcmpSendEcho"
        << "";
    // "Сбой в IcmpSendEcho", UTF-8 in the exception.
    QTest::newRow("the dialog shows a message in Russian")
        << Reporter::Dialog << "IcmpSendEcho" << true
        << QByteArray("\xD0\xA1\xD0\xB1\xD0\xBE\xD0\xB9 \xD0\xB2 IcmpSendEcho")
        << QString::fromWCharArray(L"\u0421\u0431\u043e\u0439 \u0432 IcmpSendEcho") << "";
    QTest::newRow("the dialog shows a message of the window's own for any other fault")
        << Reporter::Dialog << "IcmpSendEcho" << false << QByteArray() << kUnknownFault << "";
}

void Form1FaultTest::faultInClickIsReportedAndProgramGoesOn() {
    QFETCH(Reporter, reporter);
    QFETCH(QString, routine);
    QFETCH(bool, standardException);
    QFETCH(QByteArray, thrown);
    QFETCH(QString, message);
    QFETCH(QString, labelAfterFault);
    if (reporter == Reporter::Recording) {
        form_->SetFaultReporter([this](const QString& reportedMessage) { reported_ << reportedMessage; });
    }
    const std::string thrower = routine.toStdString();
    fake_platform::script().before = [thrower, standardException, thrown](const std::string& called) {
        if (called != thrower) return;
        if (standardException) throw std::runtime_error(thrown.toStdString());
        throw 42;
    };

    clickPing();

    if (reporter == Reporter::Recording) {
        QCOMPARE(reported_, QStringList{message});
        QVERIFY2(!seen_.found, "a dialog came although the fault reporter was replaced");
    } else {
        QVERIFY2(seen_.found, "no message box was shown for the fault");
        QCOMPARE(seen_.text, message);
        QCOMPARE(seen_.icon, QMessageBox::Critical);
        QCOMPARE(seen_.title, QStringLiteral("Quorvale"));
        QVERIFY(seen_.applicationModal);
        QVERIFY(seen_.closedWithOk);
        QCOMPARE(VisibleMessageBox(), nullptr);
    }
    auto* label = form_->findChild<QLabel*>("Label1");
    QCOMPARE(label->text(), labelAfterFault);
    // The fault abandoned the run: StopSockets was reached only where it
    // raised the fault itself.
    QCOMPARE(CallsOf("WSACleanup"), thrower == "WSACleanup" ? 1L : 0L);

    // Back in the window, the next click runs the whole command again.
    fake_platform::script().before = nullptr;
    fake_platform::record() = {};
    seen_ = SeenDialog{};
    clickPing();
    QVERIFY2(!seen_.found, "a dialog came without a fault");
    QCOMPARE(label->text(), kDefaultReport);
    QCOMPARE(reported_.size(), reporter == Reporter::Recording ? 1 : 0);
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
