// SPDX-License-Identifier: MIT
// Form1 as assistive tools see it, through Qt's accessibility interfaces on
// the offscreen platform: the controls listed in screen order while the
// widgets keep the creation (and so stacking) order form1.ui gives them, and
// the report a notification whose name is its text. Qt hands accessibility
// events to nobody while no screen reader is active, which offscreen cannot
// fake with public API: that each report is announced is checked with a real
// screen reader (e2e/screen_reader.py).
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>

#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"

namespace {

QString ObjectNameOf(const QAccessibleInterface* accessible) {
    return accessible != nullptr && accessible->object() != nullptr ? accessible->object()->objectName()
                                                                    : QStringLiteral("<none>");
}

}  // namespace

class Form1AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void childrenFollowTheScreenNotTheCreationOrder();
    void childIndexesAgreeBothWays();
    void controlsKeepTheirOwnRoles_data();
    void controlsKeepTheirOwnRoles();
    void reportIsANotificationNamedByItsText();

private:
    QAccessibleInterface* formInterface() { return QAccessible::queryAccessibleInterface(form_.get()); }
    QLabel* label() { return form_->findChild<QLabel*>(QStringLiteral("Label1")); }
    void clickPing() { QTest::mouseClick(form_->findChild<QPushButton*>(QStringLiteral("Command1")), Qt::LeftButton); }

    std::unique_ptr<Form1> form_;
};

void Form1AccessibilityTest::init() {
    fake_platform::Reset();
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void Form1AccessibilityTest::cleanup() {
    form_.reset();
    fake_platform::Reset();
}

// The boxes overlap their right-hand neighbours by a pixel, so their
// creation order decides which border is drawn: it must stay as declared,
// and only the list that tools read is in screen order.
void Form1AccessibilityTest::childrenFollowTheScreenNotTheCreationOrder() {
    QStringList created;
    for (QObject* child : form_->children()) {
        if (child->isWidgetType()) created << child->objectName();
    }
    QCOMPARE(created, (QStringList{"Text5", "Text4", "Text3", "Text2", "Command1", "Label1"}));

    QAccessibleInterface* form = formInterface();
    QVERIFY(form != nullptr);
    QStringList listed;
    QStringList names;
    for (int index = 0; index < form->childCount(); ++index) {
        listed << ObjectNameOf(form->child(index));
        names << (form->child(index) != nullptr ? form->child(index)->text(QAccessible::Name) : QString());
    }
    QCOMPARE(listed, (QStringList{"Command1", "Text2", "Text3", "Text4", "Text5", "Label1"}));
    QCOMPARE(names, (QStringList{"Ping", "First octet", "Second octet", "Third octet", "Fourth octet", ""}));
    QCOMPARE(form->child(-1), nullptr);
    QCOMPARE(form->child(form->childCount()), nullptr);
}

// AT-SPI answers "index in parent" through the parent's indexOfChild and
// "child at index" through child(): a mismatch sends a reader in circles.
void Form1AccessibilityTest::childIndexesAgreeBothWays() {
    QAccessibleInterface* form = formInterface();
    QCOMPARE(form->childCount(), 6);
    for (int index = 0; index < form->childCount(); ++index) {
        QAccessibleInterface* child = form->child(index);
        QVERIFY(child != nullptr);
        QCOMPARE(form->indexOfChild(child), index);
        QCOMPARE(child->parent(), form);
    }
    QCOMPARE(form->indexOfChild(nullptr), -1);
    QCOMPARE(form->indexOfChild(QAccessible::queryAccessibleInterface(qApp)), -1);
}

void Form1AccessibilityTest::controlsKeepTheirOwnRoles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::newRow("the window") << "Form1" << static_cast<int>(QAccessible::Client);
    QTest::newRow("the button") << "Command1" << static_cast<int>(QAccessible::Button);
    QTest::newRow("a box") << "Text2" << static_cast<int>(QAccessible::EditableText);
}

void Form1AccessibilityTest::controlsKeepTheirOwnRoles() {
    QFETCH(QString, name);
    QFETCH(int, role);
    QWidget* widget = name == form_->objectName() ? form_.get() : form_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(static_cast<int>(accessible->role()), role);
}

// A fixed name would stand in for the text, and a reader could no longer
// read the report; the description stays as form1.ui gives it.
void Form1AccessibilityTest::reportIsANotificationNamedByItsText() {
    QAccessibleInterface* report = QAccessible::queryAccessibleInterface(label());
    QVERIFY(report != nullptr);
    QCOMPARE(report->role(), QAccessible::Notification);
    QCOMPARE(report->text(QAccessible::Name), QString());
    fake_platform::script().replyRoundTrip = 7;
    clickPing();
    QCOMPARE(report->text(QAccessible::Name),
             QStringLiteral("Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 7 ms"));
    QCOMPARE(report->text(QAccessible::Description), label()->accessibleDescription());
    QVERIFY(!report->state().invisible);
    QVERIFY(report->state().readOnly);
    QVERIFY(!report->state().focusable);
}

QTEST_MAIN(Form1AccessibilityTest)
#include "form1_accessibility_test.moc"
