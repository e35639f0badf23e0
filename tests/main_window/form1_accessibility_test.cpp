// SPDX-License-Identifier: MIT
// Form1 as assistive tools see it, through Qt's accessibility interfaces on
// the offscreen platform: a frame named by its title that lists the controls
// in screen order while the widgets keep the creation (and so stacking)
// order form1.ui gives them; the report a label whose name and Text
// interface are its text, announced only once that text is set; and the
// factory, which takes over Form1's own report and no other label. What a
// real screen reader makes of it is checked in e2e/screen_reader.py.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <memory>
#include <utility>

#include "main_window/form1.h"
#include "main_window/form1_accessible.h"
#include "tests/fakes/fake_platform.h"

namespace {

const QString kReport = QStringLiteral("Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 7 ms");

// The widget an accessible child of the form stands for: the report's
// notification, where there is one, stands for the report.
QString ObjectNameOf(const QAccessibleInterface* accessible) {
    if (accessible == nullptr || accessible->object() == nullptr) return QStringLiteral("<none>");
    const QObject* object = accessible->object();
    if (!object->isWidgetType() && object->parent() != nullptr) object = object->parent();
    return object->objectName();
}

// What an accessibility update handler saw of one event: its type and the
// report's text at the moment the event was sent.
struct SeenEvent {
    QAccessible::Event type;
    QString reportText;
};
QList<SeenEvent>* seenEvents = nullptr;
QLabel* watchedReport = nullptr;

void RecordEvent(QAccessibleEvent* event) {
    if (seenEvents != nullptr && watchedReport != nullptr) seenEvents->append({event->type(), watchedReport->text()});
}

// Qt hands events to the update handler only while a screen reader is
// active, which the offscreen platform says through its (private)
// accessibility object.
void SetAccessibilityActive(bool active) {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(active);
}

// The event that tells a screen reader of a new report.
QAccessible::Event AnnouncementType() {
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    return QAccessible::ObjectShow;
#else
    return QAccessible::Announcement;
#endif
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
    void windowIsAFrameNamedByItsTitle();
    void reportIsALabelNamedByItsText();
    void reportIsReadThroughItsTextInterface_data();
    void reportIsReadThroughItsTextInterface();
    void reportCharactersStandWhereTheyAreDrawn();
    void reportIsListedWhereScreenReadersAnnounceIt();
    void reportIsAnnouncedOnlyOnceItsTextIsSet();
    void factoryTakesOverOnlyFormsOwnReport_data();
    void factoryTakesOverOnlyFormsOwnReport();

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
    QTest::newRow("the window") << "Form1" << static_cast<int>(QAccessible::Window);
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

// Orca takes a window's title only from a frame or a dialog; Qt names a
// window by its title.
void Form1AccessibilityTest::windowIsAFrameNamedByItsTitle() {
    QAccessibleInterface* form = formInterface();
    QCOMPARE(form->role(), QAccessible::Window);
    QCOMPARE(form->text(QAccessible::Name), QStringLiteral("Quorvale"));
    QCOMPARE(form->parent(), QAccessible::queryAccessibleInterface(qApp));
}

// A fixed name would stand in for the text, and a reader could no longer
// read the report; the description stays as form1.ui gives it.
void Form1AccessibilityTest::reportIsALabelNamedByItsText() {
    QAccessibleInterface* report = QAccessible::queryAccessibleInterface(label());
    QVERIFY(report != nullptr);
    QCOMPARE(report->role(), QAccessible::StaticText);
    QCOMPARE(report->text(QAccessible::Name), QString());
    fake_platform::script().replyRoundTrip = 7;
    clickPing();
    QCOMPARE(report->text(QAccessible::Name), kReport);
    QCOMPARE(report->text(QAccessible::Description), label()->accessibleDescription());
    QVERIFY(!report->state().invisible);
    QVERIFY(report->state().readOnly);
    QVERIFY(!report->state().focusable);
}

// Review keys read the report by lines, words and characters through the
// Text interface; its whole text is the report, exactly as the label shows
// it, and nothing in it can be selected.
void Form1AccessibilityTest::reportIsReadThroughItsTextInterface_data() {
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedStart");
    QTest::newRow("the first line") << static_cast<int>(QAccessible::LineBoundary) << 3 << "Reply from 192.168.1.1\r\n"
                                    << 0;
    QTest::newRow("the status line") << static_cast<int>(QAccessible::LineBoundary) << 30 << "Status Success!\r\n"
                                     << 24;
    QTest::newRow("the last line") << static_cast<int>(QAccessible::LineBoundary) << 45 << "Time = 7 ms" << 41;
    QTest::newRow("a word") << static_cast<int>(QAccessible::WordBoundary) << 26 << "Status" << 24;
    QTest::newRow("a character") << static_cast<int>(QAccessible::CharBoundary) << 48 << "7" << 48;
}

void Form1AccessibilityTest::reportIsReadThroughItsTextInterface() {
    QFETCH(int, boundary);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    QFETCH(int, expectedStart);
    fake_platform::script().replyRoundTrip = 7;
    clickPing();
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(label())->textInterface();
    QVERIFY(text != nullptr);
    QCOMPARE(text->characterCount(), kReport.size());
    QCOMPARE(text->text(0, text->characterCount()), kReport);
    QCOMPARE(text->selectionCount(), 0);
    int start = -1;
    int end = -1;
    QCOMPARE(text->textAtOffset(offset, static_cast<QAccessible::TextBoundaryType>(boundary), &start, &end), expected);
    QCOMPARE(start, expectedStart);
    QCOMPARE(end, expectedStart + expected.size());
    // The attribute run holds the character: Orca 43 joins runs by their
    // ends to split what it says by language, and empty runs cut it short.
    QCOMPARE(text->attributes(offset, &start, &end), QString());
    QVERIFY2(start <= offset && offset < end, qPrintable(QStringLiteral("run %1-%2").arg(start).arg(end)));
}

// A reader shows where a reviewed character stands (and a click there
// finds it again): line by line down the label, left to right in a line.
void Form1AccessibilityTest::reportCharactersStandWhereTheyAreDrawn() {
    fake_platform::script().replyRoundTrip = 7;
    clickPing();
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(label())->textInterface();
    QVERIFY(text != nullptr);
    const QRect labelOnScreen(label()->mapToGlobal(QPoint(0, 0)), label()->size());
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    const QRect statusLine = text->characterRect(24);
    QVERIFY(labelOnScreen.contains(first));
    QCOMPARE(first.topLeft(), labelOnScreen.topLeft());
    QCOMPARE(second.left(), first.right() + 1);
    QCOMPARE(statusLine.left(), first.left());
    QVERIFY(statusLine.top() > first.bottom());
    for (const int offset : {0, 5, 24, 48}) {
        QCOMPARE(text->offsetAtPoint(text->characterRect(offset).center()), offset);
    }
    QCOMPARE(text->characterRect(-1), QRect());
    QCOMPARE(text->characterRect(text->characterCount()), QRect());
    QCOMPARE(text->offsetAtPoint(labelOnScreen.bottomRight()), -1);
}

// Before Qt 6.8 the report sits in a notification of no name and no
// description, which Orca speaks (and brailles) from the labels inside it;
// from 6.8 it is the form's own child. Either way the form lists it last.
void Form1AccessibilityTest::reportIsListedWhereScreenReadersAnnounceIt() {
    QAccessibleInterface* form = formInterface();
    QAccessibleInterface* report = QAccessible::queryAccessibleInterface(label());
    QAccessibleInterface* listed = form->child(form->childCount() - 1);
    QVERIFY(listed != nullptr);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QCOMPARE(listed->role(), QAccessible::Notification);
    QCOMPARE(listed->text(QAccessible::Name), QString());
    QCOMPARE(listed->text(QAccessible::Description), QString());
    QCOMPARE(listed->childCount(), 1);
    QCOMPARE(listed->child(0), report);
    QCOMPARE(listed->indexOfChild(report), 0);
    QCOMPARE(listed->child(1), nullptr);
    QCOMPARE(report->parent(), listed);
    QCOMPARE(listed->parent(), form);
    QCOMPARE(listed->rect(), report->rect());
    QVERIFY(!listed->state().invisible);
#else
    QCOMPARE(listed, report);
    QCOMPARE(report->parent(), form);
#endif
}

// A screen reader reads the report when it is told of it: told before the
// text is set, it would speak the last report (or nothing) instead.
void Form1AccessibilityTest::reportIsAnnouncedOnlyOnceItsTextIsSet() {
    QList<SeenEvent> seen;
    seenEvents = &seen;
    watchedReport = label();
    QAccessible::installUpdateHandler(&RecordEvent);
    SetAccessibilityActive(true);
    fake_platform::script().replyRoundTrip = 7;
    clickPing();
    fake_platform::script().replyRoundTrip = 9;
    clickPing();
    QAccessible::installUpdateHandler(nullptr);
    SetAccessibilityActive(false);
    seenEvents = nullptr;
    watchedReport = nullptr;
    QStringList announced;
    for (const SeenEvent& event : std::as_const(seen)) {
        if (event.type == AnnouncementType()) announced << event.reportText;
    }
    QCOMPARE(announced, (QStringList{kReport, QString(kReport).replace("7 ms", "9 ms")}));
}

// The factory answers for the Label1 that form1.ui puts straight on a
// Form1; any other label keeps Qt's own interface.
void Form1AccessibilityTest::factoryTakesOverOnlyFormsOwnReport_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("Form1's Label1") << "form" << true;
    QTest::newRow("a Label1 in another window") << "other window" << false;
    QTest::newRow("a Label1 inside a panel of Form1") << "panel" << false;
    QTest::newRow("another label of Form1") << "other name" << false;
}

void Form1AccessibilityTest::factoryTakesOverOnlyFormsOwnReport() {
    QFETCH(QString, where);
    QFETCH(bool, takenOver);
    QWidget otherWindow;
    auto* panel = new QWidget(form_.get());
    QLabel* subject = label();
    if (where == "other window") subject = new QLabel(&otherWindow);
    if (where == "panel") subject = new QLabel(panel);
    if (where == "other name") subject = new QLabel(form_.get());
    if (where != "form") subject->setObjectName(where == "other name" ? "Label2" : "Label1");
    // Asked as Qt asks it, for a label no interface was made for yet; the
    // cache then owns what the factory made.
    QAccessibleInterface* made = InterfaceForForm1(QStringLiteral("QLabel"), subject);
    QCOMPARE(made != nullptr, takenOver);
    if (made == nullptr) return;
    QVERIFY(made->textInterface() != nullptr);
    QCOMPARE(made->object(), subject);
    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(made));
}

QTEST_MAIN(Form1AccessibilityTest)
#include "form1_accessibility_test.moc"
