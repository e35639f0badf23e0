// SPDX-License-Identifier: MIT
// The fault dialog as the program shows it: on a Form1 that keeps its
// default fault reporter, a click whose command raises a fault opens a
// modal error dialog with the fault's message and the critical icon, and
// once it is closed the window goes on working. While the dialog's own
// event loop runs, a timer looks for it among the top-level widgets,
// records what it shows and closes it with its OK button; a dialog that
// never comes (or another kind of window) fails the test, and a last
// timer closes whatever modal window is left so that the test never hangs.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <string>

#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"

namespace {

const QString kDefaultReport = QStringLiteral("Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 5 ms");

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

}  // namespace

class FaultDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void faultInClickShowsAnErrorDialog_data();
    void faultInClickShowsAnErrorDialog();

private:
    // Clicks Ping and, from inside whatever modal loop the click opens,
    // finds the message box, records it into seen_ and closes it.
    void clickPingAndCloseTheDialog();

    std::unique_ptr<Form1> form_;
    SeenDialog seen_;
};

void FaultDialogTest::init() {
    fake_platform::Reset();
    fake_platform::script().replyRoundTrip = 5;
    seen_ = SeenDialog{};
    form_ = std::make_unique<Form1>();  // its default reporter: the dialog
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void FaultDialogTest::cleanup() {
    form_.reset();
    fake_platform::Reset();
}

void FaultDialogTest::clickPingAndCloseTheDialog() {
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
    // test fails on what the finder did not see.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr) modal->close();
    });
    giveUp.start(kGiveUpAfterMs);
    QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton);
}

void FaultDialogTest::faultInClickShowsAnErrorDialog_data() {
    QTest::addColumn<bool>("standardException");
    QTest::addColumn<QString>("message");

    QTest::newRow("a std::exception shows its own message") << true << "fault in IcmpSendEcho";
    QTest::newRow("any other fault shows a message of the window's own")
        << false << "An unknown error interrupted the last action.";
}

void FaultDialogTest::faultInClickShowsAnErrorDialog() {
    QFETCH(bool, standardException);
    QFETCH(QString, message);
    fake_platform::script().before = [standardException](const std::string& called) {
        if (called != "IcmpSendEcho") return;
        if (standardException) throw std::runtime_error("fault in " + called);
        throw 42;
    };

    clickPingAndCloseTheDialog();

    QVERIFY2(seen_.found, "no message box was shown for the fault");
    QCOMPARE(seen_.text, message);
    QCOMPARE(seen_.icon, QMessageBox::Critical);
    QCOMPARE(seen_.title, QStringLiteral("Quorvale"));
    QVERIFY(seen_.applicationModal);
    QVERIFY(seen_.closedWithOk);
    QCOMPARE(VisibleMessageBox(), nullptr);

    // Back in the window, the next click runs the whole command again.
    fake_platform::script().before = nullptr;
    seen_ = SeenDialog{};
    clickPingAndCloseTheDialog();
    QVERIFY2(!seen_.found, "a dialog came without a fault");
    QCOMPARE(form_->findChild<QLabel*>("Label1")->text(), kDefaultReport);
}

QTEST_MAIN(FaultDialogTest)

#include "fault_dialog_test.moc"
