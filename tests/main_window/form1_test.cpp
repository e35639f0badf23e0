// SPDX-License-Identifier: MIT
// Drives the real Form1 through clicks and key presses on the offscreen
// platform. The fake platform layer stands in for the network, so nothing
// is sent; it records which routines each click reached.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Runs a real Form1 window against scripted platform routines, driving it with clicks and keys and
// then reading back its label and the routines it reached. Qt Test calls init and cleanup around
// each test and around each row of a table, so a test starts with a new window and a reset fake. A
// slot ending in _data fills the table for the slot of the same name, which fetches its columns by
// their names. The fake's script and record are shared state outside the window: a test sets the
// script before the click and reads the record after it.
constexpr int kTwipsPerPixel = 15;

// Integer division by 15, the twips in a pixel at 96 dpi (1440 per inch). The sizes used here
// divide evenly, so nothing is lost: Text5 at 2520, 120, 495, 285 becomes 168, 8, 33, 19.
QRect TwipsToPixels(int left, int top, int width, int height) {
    return {left / kTwipsPerPixel, top / kTwipsPerPixel, width / kTwipsPerPixel, height / kTwipsPerPixel};
}

// Builds the exact label text, with \r\n between the three lines. The time is passed as text so
// that a row can state its sign and digits literally.
QString Report(const QString& address, const QString& status, const QString& time) {
    return "Reply from " + address + "\r\nStatus " + status + "\r\nTime = " + time + " ms";
}

// The order matters, since tests compare it with the recorded calls: the handle is closed before
// the cleanup that pairs with the startup. It fits a probe whose request went out; a refused
// address or a failed startup stops short of this list.
std::vector<std::string> RoutinesOfOneProbe() {
    return {"WSAStartup", "inet_addr", "IcmpCreateFile", "IcmpSendEcho", "IcmpCloseHandle", "WSACleanup"};
}

}  // namespace

class Form1Test : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithInitialContents_data();
    void startsWithInitialContents();
    void controlsSitWhereTheTwipsSay_data();
    void controlsSitWhereTheTwipsSay();
    void windowHasFixedClientArea();
    void tabVisitsButtonThenBoxesInOrder_data();
    void tabVisitsButtonThenBoxesInOrder();
    void labelNeverTakesFocus();
    void boxesCarryAccessibleNames_data();
    void boxesCarryAccessibleNames();
    void labelIsDescribedButNotNamed();
    void labelShowsPlainTextFromTopLeft();
    void boxesAcceptAnyText();

    void defaultClickReportsProbe();
    void octetsAreJoinedAsTyped_data();
    void octetsAreJoinedAsTyped();
    void reportShowsStatusAndTime_data();
    void reportShowsStatusAndTime();
    void failedStartupChangesNothing_data();
    void failedStartupChangesNothing();
    void secondClickReplacesFirstReport();

private:
    // Never returns null: a missing name or a wrong widget type ends the whole run, so box, button
    // and label can be dereferenced without a check.
    template <typename Widget>
    Widget* control(const char* name);
    QLineEdit* box(const char* name) { return control<QLineEdit>(name); }
    QPushButton* button() { return control<QPushButton>("Command1"); }
    QLabel* label() { return control<QLabel>("Label1"); }
    void typeInto(const char* boxName, const QString& text);
    void clickPing();

    // Owns the window and, through it, the child widgets. Pointers from control are good only
    // until cleanup resets this.
    std::unique_ptr<Form1> form_;
};

// The fake is reset before the window exists, so nothing from an earlier test can reach its
// construction. Waiting for the window to be active, not merely shown, matters because
// QApplication::focusWidget() stays null without an active window, and the Tab and focus tests
// read it.
void Form1Test::init() {
    fake_platform::Reset();
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

// The window goes first, so whatever its destruction might record is wiped by the reset that
// follows.
void Form1Test::cleanup() {
    form_.reset();
    fake_platform::Reset();
}

template <typename Widget>
Widget* Form1Test::control(const char* name) {
    // findChild needs both the object name and the widget type to match, so a label named like a
    // box would also come back as null.
    auto* widget = form_->findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("Form1 has no control named %s of the expected kind", name);
    return widget;
}

// Replaces a box's text the way a user does: click, select all, type.
void Form1Test::typeInto(const char* boxName, const QString& text) {
    QLineEdit* target = box(boxName);
    QTest::mouseClick(target, Qt::LeftButton);
    // Selecting the old text makes the first typed character replace it; otherwise the new text
    // would be inserted into the default octet.
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    // With empty text the loop below sends no key, so the selected text has to be deleted
    // explicitly.
    if (text.isEmpty()) {
        QTest::keyClick(target, Qt::Key_Delete);
    }
    for (const QChar character : text) {
        // QTest's character helpers take ASCII only; other letters arrive as
        // a key event carrying the text, as an input method delivers them.
        if (character.unicode() < 0x80) {
            QTest::keyClick(target, character.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(character), Qt::NoModifier);
        }
    }
    // Confirms that the keys arrived before a test relies on them. A mismatch marks the test as
    // failed but returns only from this helper, so the calling test still runs on.
    QCOMPARE(target->text(), text);
}

// The click is delivered before this returns, and the tests read the label and the record straight
// afterwards without waiting.
void Form1Test::clickPing() { QTest::mouseClick(button(), Qt::LeftButton); }

// --- the window at start ----------------------------------------------------

void Form1Test::startsWithInitialContents_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("first octet box") << "Text2"
                                     << "192";
    QTest::newRow("second octet box") << "Text3"
                                      << "168";
    QTest::newRow("third octet box") << "Text4"
                                     << "1";
    QTest::newRow("fourth octet box") << "Text5"
                                      << "1";
    QTest::newRow("button caption") << "Command1"
                                    << "Ping";
    QTest::newRow("empty report label") << "Label1"
                                        << "";
}

void Form1Test::startsWithInitialContents() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    auto* widget = form_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    // Reading the text through the property system lets one test cover line edits, the button and
    // the label, which share no base class with a text() method.
    QCOMPARE(widget->property("text").toString(), text);
    QCOMPARE(form_->windowTitle(), QStringLiteral("Quorvale"));
}

void Form1Test::controlsSitWhereTheTwipsSay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("pixels");
    // Left, top, width, height in twips, as the window was designed.
    QTest::newRow("Text5") << "Text5" << TwipsToPixels(2520, 120, 495, 285);
    QTest::newRow("Text4") << "Text4" << TwipsToPixels(2040, 120, 495, 285);
    QTest::newRow("Text3") << "Text3" << TwipsToPixels(1560, 120, 495, 285);
    QTest::newRow("Text2") << "Text2" << TwipsToPixels(1080, 120, 495, 285);
    QTest::newRow("Command1") << "Command1" << TwipsToPixels(120, 120, 855, 255);
    QTest::newRow("Label1") << "Label1" << TwipsToPixels(120, 480, 3735, 855);
}

void Form1Test::controlsSitWhereTheTwipsSay() {
    QFETCH(QString, name);
    QFETCH(QRect, pixels);
    auto* widget = form_->findChild<QWidget*>(name);
    QVERIFY(widget != nullptr);
    QCOMPARE(widget->geometry(), pixels);
}

void Form1Test::windowHasFixedClientArea() {
    // 4035 by 1170 twips give 269 by 78 pixels. Equal minimum and maximum sizes are what keep the
    // user from resizing the window.
    const QSize clientArea(4035 / kTwipsPerPixel, 1170 / kTwipsPerPixel);
    QCOMPARE(form_->size(), clientArea);
    QCOMPARE(form_->minimumSize(), clientArea);
    QCOMPARE(form_->maximumSize(), clientArea);
    // Neighbouring boxes overlap by one pixel, and the label runs past the
    // bottom edge: both are part of the design, not layout drift.
    QCOMPARE(box("Text2")->geometry().right(), box("Text3")->geometry().left());
    // QRect's right() and bottom() name the last pixel inside. Text2 starts at 72 and is 33 wide,
    // so it ends at 104, where Text3 starts. The label starts at 32 and is 57 high, so it ends at
    // 88, beyond the height of 78.
    QVERIFY(label()->geometry().bottom() >= form_->height());
}

void Form1Test::tabVisitsButtonThenBoxesInOrder_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QStringList>("visits");
    // Each list has five stops and ends on the button where the walk began, so a row proves a
    // closed cycle, not just an order.
    QTest::newRow("Tab goes left to right and wraps to the button")
        << Qt::Key_Tab << QStringList{"Text2", "Text3", "Text4", "Text5", "Command1"};
    QTest::newRow("Backtab goes right to left and wraps to the button")
        << Qt::Key_Backtab << QStringList{"Text5", "Text4", "Text3", "Text2", "Command1"};
}

void Form1Test::tabVisitsButtonThenBoxesInOrder() {
    QFETCH(Qt::Key, key);
    QFETCH(QStringList, visits);
    // The lists of visits hold only if the new window starts with the focus on the button.
    QCOMPARE(QApplication::focusWidget(), button());
    for (const QString& expected : visits) {
        // The key goes to whichever widget has the focus now, so each step continues from the
        // last. The null check after it protects both the name lookup and the next key press.
        QTest::keyClick(QApplication::focusWidget(), key);
        QVERIFY(QApplication::focusWidget() != nullptr);
        QCOMPARE(QApplication::focusWidget()->objectName(), expected);
    }
}

void Form1Test::labelNeverTakesFocus() {
    QCOMPARE(label()->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(label(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), button());
}

void Form1Test::boxesCarryAccessibleNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("Text2") << "Text2"
                           << "First octet";
    QTest::newRow("Text3") << "Text3"
                           << "Second octet";
    QTest::newRow("Text4") << "Text4"
                           << "Third octet";
    QTest::newRow("Text5") << "Text5"
                           << "Fourth octet";
}

void Form1Test::boxesCarryAccessibleNames() {
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    QCOMPARE(form_->findChild<QLineEdit*>(name)->accessibleName(), accessibleName);
}

// A fixed accessible name would stand in for the label's text, and a screen
// reader could no longer read the report.
void Form1Test::labelIsDescribedButNotNamed() {
    QVERIFY(label()->accessibleName().isEmpty());
    QVERIFY(!label()->accessibleDescription().isEmpty());
}

// Plain text, so an address typed with markup is shown as typed, and the
// three lines start at the label's top, above the cut-off strip.
void Form1Test::labelShowsPlainTextFromTopLeft() {
    QCOMPARE(label()->textFormat(), Qt::PlainText);
    QCOMPARE(label()->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask), Qt::AlignLeft | Qt::AlignTop);
}

void Form1Test::boxesAcceptAnyText() {
    for (const char* name : {"Text2", "Text3", "Text4", "Text5"}) {
        QLineEdit* target = box(name);
        // The loop has no data rows to name the failing case, so the box name is passed as the
        // failure message.
        QVERIFY2(target->validator() == nullptr, name);
        QVERIFY2(target->inputMask().isEmpty(), name);
        // A QLineEdit's default maximum of 32767 characters would be a limit.
        QCOMPARE(target->maxLength(), std::numeric_limits<int>::max());
    }
}

// --- the Ping command -------------------------------------------------------

void Form1Test::defaultClickReportsProbe() {
    // Only the time is scripted; the status left by the reset already reads as "Success!".
    fake_platform::script().replyRoundTrip = 7;
    clickPing();

    QCOMPARE(label()->text(), QStringLiteral("Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 7 ms"));
    const fake_platform::Record& record = fake_platform::record();
    QCOMPARE(record.calls, RoutinesOfOneProbe());
    QCOMPARE(record.inetAddrTexts, std::vector<std::string>{"192.168.1.1"});
    // Zero means that each successful startup was matched by a cleanup.
    QCOMPARE(record.openStartups, 0);
    QCOMPARE(QApplication::focusWidget(), button());
}

void Form1Test::octetsAreJoinedAsTyped_data() {
    QTest::addColumn<QStringList>("octets");     // typed into Text2..Text5
    QTest::addColumn<QByteArray>("parsedText");  // what reached inet_addr
    QTest::addColumn<bool>("probeSent");
    QTest::addColumn<QString>("reportedAddress");

    QTest::newRow("255 in every box: all-ones address is refused")
        << QStringList{"255", "255", "255", "255"} << QByteArray("255.255.255.255") << false << "255.255.255.255";
    QTest::newRow("0 in every box: zero address is refused")
        << QStringList{"0", "0", "0", "0"} << QByteArray("0.0.0.0") << false << "0.0.0.0";
    QTest::newRow("empty boxes: three dots alone")
        << QStringList{"", "", "", ""} << QByteArray("...") << false << "...";
    QTest::newRow("trailing space kept and accepted by the parser")
        << QStringList{"192", "168", "1", "1 "} << QByteArray("192.168.1.1 ") << true << "192.168.1.1 ";
    QTest::newRow("leading space kept and refused by the parser")
        << QStringList{" 192", "168", "1", "1"} << QByteArray(" 192.168.1.1") << false << " 192.168.1.1";
    // The parser stops at the space and reads "192.1", a valid two-part address, so a request goes
    // out although the report shows the whole typed text.
    QTest::newRow("space inside an octet is not trimmed")
        << QStringList{"192", "1 68", "1", "1"} << QByteArray("192.1 68.1.1") << true << "192.1 68.1.1";
    QTest::newRow("letters") << QStringList{"a", "b", "c", "d"} << QByteArray("a.b.c.d") << false << "a.b.c.d";
    QTest::newRow("long digit run") << QStringList{"192", "168", "1", "12345678901234567890"}
                                    << QByteArray("192.168.1.12345678901234567890") << false
                                    << "192.168.1.12345678901234567890";
    // A leading zero makes inet_addr read the part as octal; 0001 is still 1, so the request goes
    // out.
    QTest::newRow("leading zeros kept") << QStringList{"192", "168", "1", "0001"} << QByteArray("192.168.1.0001")
                                        << true << "192.168.1.0001";
    QTest::newRow("markup shown as typed")
        << QStringList{"<b>1</b>", "168", "1", "1"} << QByteArray("<b>1</b>.168.1.1") << false << "<b>1</b>.168.1.1";
    QTest::newRow("Latin-1 letter survives the code page")
        << QStringList{"192", "168", "1", QString(QChar(0xE9))} << QByteArray("192.168.1.\xE9") << false
        << QString("192.168.1.") + QChar(0xE9);
    // U+0436 has no byte in the code page and becomes '?' both in the text to parse and in the
    // report. U+00E9 in the row above fits in one byte and comes back intact.
    QTest::newRow("letter outside the code page reported as the probe rewrote it")
        << QStringList{"192", "168", "1", QString(QChar(0x436))} << QByteArray("192.168.1.?") << false << "192.168.1.?";
}

void Form1Test::octetsAreJoinedAsTyped() {
    QFETCH(QStringList, octets);
    QFETCH(QByteArray, parsedText);
    QFETCH(bool, probeSent);
    QFETCH(QString, reportedAddress);
    const char* const boxes[] = {"Text2", "Text3", "Text4", "Text5"};
    for (int i = 0; i < 4; ++i) typeInto(boxes[i], octets[i]);
    // A nonzero time makes the refused rows telling: their report must show 0, which proves that
    // the scripted 7 was not picked up.
    fake_platform::script().replyRoundTrip = 7;

    clickPing();

    const fake_platform::Record& record = fake_platform::record();
    // Comparing the whole list also proves that a click parses the address exactly once.
    QCOMPARE(record.inetAddrTexts, std::vector<std::string>{parsedText.toStdString()});
    QCOMPARE(record.sendEchoCalls.size(), std::size_t{probeSent ? 1u : 0u});
    QCOMPARE(label()->text(),
             probeSent ? Report(reportedAddress, "Success!", "7") : Report(reportedAddress, "Unknown Response", "0"));
    QCOMPARE(record.openStartups, 0);
    // The boxes keep what the user typed, whatever the probe made of it.
    for (int i = 0; i < 4; ++i) QCOMPARE(box(boxes[i])->text(), octets[i]);
}

void Form1Test::reportShowsStatusAndTime_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("roundTrip");
    QTest::addColumn<bool>("createFails");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("time");
    QTest::newRow("answer") << 0 << 7 << false << "Success!"
                            << "7";
    QTest::newRow("time-out") << 11010 << 0 << false << "Request Timed Out"
                              << "0";
    QTest::newRow("host unreachable keeps its time") << 11003 << 12 << false << "Destination Host Unreachable"
                                                     << "12";
    // An unknown status still keeps the reply's time of 3, unlike a refused address, which reports
    // the same words with a time of 0.
    QTest::newRow("code without words") << 12345 << 3 << false << "Unknown Response"
                                        << "3";
    QTest::newRow("negative time keeps its sign") << 0 << -5 << false << "Success!"
                                                  << "-5";
    QTest::newRow("most negative time") << 0 << int(INT32_MIN) << false << "Success!"
                                        << "-2147483648";
    QTest::newRow("largest time") << 0 << int(INT32_MAX) << false << "Success!"
                                  << "2147483647";
    // Without a handle no echo fills the reply, so the scripted success and the 99 must not
    // appear; the report shows "Unknown Response" and 0.
    QTest::newRow("no ICMP handle: untouched reply") << 0 << 99 << true << "Unknown Response"
                                                     << "0";
}

void Form1Test::reportShowsStatusAndTime() {
    QFETCH(int, status);
    QFETCH(int, roundTrip);
    QFETCH(bool, createFails);
    QFETCH(QString, statusText);
    QFETCH(QString, time);
    fake_platform::script().replyStatus = status;
    fake_platform::script().replyRoundTrip = roundTrip;
    fake_platform::script().createFails = createFails;

    clickPing();

    QCOMPARE(label()->text(), Report("192.168.1.1", statusText, time));
    QCOMPARE(fake_platform::record().openStartups, 0);
}

void Form1Test::failedStartupChangesNothing_data() {
    QTest::addColumn<bool>("earlierReport");
    QTest::newRow("label stays empty") << false;
    QTest::newRow("label keeps the earlier report") << true;
}

void Form1Test::failedStartupChangesNothing() {
    QFETCH(bool, earlierReport);
    if (earlierReport) {
        fake_platform::script().replyRoundTrip = 4;
        clickPing();
    }
    const QString before = label()->text();
    // Checks the starting point of the row, so that an unchanged label later really means empty or
    // a kept report.
    QCOMPARE(before.isEmpty(), !earlierReport);
    fake_platform::script().startupResult = 10091;  // sockets not ready
    // A changed box makes a report of this click tell from the earlier one.
    typeInto("Text5", "2");
    // Clears only the record. The first click's calls would otherwise show up in the comparison
    // below, while a full Reset would also drop the scripted startup failure.
    fake_platform::record() = {};

    clickPing();

    QCOMPARE(label()->text(), before);
    // A failed WSAStartup must not be paired with WSACleanup, so the startup is the only call
    // allowed.
    QCOMPARE(fake_platform::record().calls, std::vector<std::string>{"WSAStartup"});
}

void Form1Test::secondClickReplacesFirstReport() {
    fake_platform::script().replyRoundTrip = 3;
    clickPing();
    QCOMPARE(label()->text(), Report("192.168.1.1", "Success!", "3"));

    fake_platform::script().replyStatus = 11010;
    fake_platform::script().replyRoundTrip = 0;
    clickPing();

    QCOMPARE(label()->text(), Report("192.168.1.1", "Request Timed Out", "0"));
    std::vector<std::string> twoProbes = RoutinesOfOneProbe();
    // A second vector serves as the source because insert must not take its range from the vector
    // it is growing. The record is not cleared between the clicks, so it holds both probes, twelve
    // names in order.
    const std::vector<std::string> one = RoutinesOfOneProbe();
    twoProbes.insert(twoProbes.end(), one.begin(), one.end());
    QCOMPARE(fake_platform::record().calls, twoProbes);
    QCOMPARE(fake_platform::record().sendEchoCalls.size(), std::size_t{2});
    QCOMPARE(fake_platform::record().openStartups, 0);
}

// Supplies main with a QApplication. The moc file is included after it because the Q_OBJECT class
// is defined in this source file, not in a header.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
