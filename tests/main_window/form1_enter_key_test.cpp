// SPDX-License-Identifier: MIT
// Return, keypad Enter and Space pressed for real on Form1, on a private X
// server: xdotool sends them through XTest, as a keyboard would, to the
// control that has the focus. Each press of Return or Enter, on the button
// or in a box, pings once; Space presses the button and types into a box.
// CTest runs it with Qt's own platform theme, where a focused button takes
// Space alone, and with the gtk3 theme, where the button takes Return too.
// The fake platform layer counts the probes, so nothing is sent.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"

namespace {

// Sees the release of the key pressed after the ones a case checks: once
// it arrives, X has delivered and Qt has handled every key before it.
class KeyWatcher : public QObject {
public:
    explicit KeyWatcher(Qt::Key key) : key_(key) {}
    bool released() const { return released_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == key_) released_ = true;
        return QObject::eventFilter(watched, event);
    }

private:
    Qt::Key key_;
    bool released_ = false;
};

// A key Form1 and its controls do nothing with.
constexpr Qt::Key kEndMarkKey = Qt::Key_F12;
constexpr const char* kEndMarkKeyName = "F12";

std::size_t ProbesSent() { return fake_platform::record().sendEchoCalls.size(); }

}  // namespace

class Form1EnterKeyTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachPressPingsOnce_data();
    void eachPressPingsOnce();
    void aHeldKeyPingsOnce_data();
    void aHeldKeyPingsOnce();

private:
    bool pressForReal(const QStringList& keys);

    std::unique_ptr<Form1> form_;
};

void Form1EnterKeyTest::init() {
    fake_platform::Reset();
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // No window manager runs: the window asks X for the input focus itself.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void Form1EnterKeyTest::cleanup() {
    form_.reset();
    fake_platform::Reset();
}

// Presses and releases each key in turn, then the end mark, and waits until
// Qt has handled them all.
bool Form1EnterKeyTest::pressForReal(const QStringList& keys) {
    KeyWatcher watcher(kEndMarkKey);
    qApp->installEventFilter(&watcher);
    QProcess xdotool;
    xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys +
                      QStringList{QString::fromLatin1(kEndMarkKeyName)});
    // The window keeps handling events while xdotool types into it.
    const bool ended = QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000);
    const bool handled = ended && xdotool.exitCode() == 0 && QTest::qWaitFor([&] { return watcher.released(); }, 5000);
    qApp->removeEventFilter(&watcher);
    return handled;
}

void Form1EnterKeyTest::eachPressPingsOnce_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");  // the X key name xdotool presses
    QTest::addColumn<int>("probesPerPress");
    QTest::addColumn<QString>("boxTextAfterTwo");  // empty: the box keeps "168"
    QTest::newRow("Return on the button") << "Command1"
                                          << "Return" << 1 << "";
    QTest::newRow("keypad Enter on the button") << "Command1"
                                                << "KP_Enter" << 1 << "";
    QTest::newRow("Space on the button") << "Command1"
                                         << "space" << 1 << "";
    QTest::newRow("Return in a box") << "Text3"
                                     << "Return" << 1 << "";
    QTest::newRow("keypad Enter in a box") << "Text3"
                                           << "KP_Enter" << 1 << "";
    QTest::newRow("Space in a box types spaces") << "Text3"
                                                 << "space" << 0 << "168  ";
    for (const char* control : {"Command1", "Text3"}) {
        for (const char* key : {"ctrl+Return", "shift+Return", "alt+Return", "ctrl+KP_Enter", "shift+KP_Enter",
                                "alt+KP_Enter", "ctrl+shift+Return"}) {
            QTest::addRow("%s on %s does nothing", key, control) << control << key << 0 << "";
        }
    }
}

void Form1EnterKeyTest::eachPressPingsOnce() {
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(int, probesPerPress);
    QFETCH(QString, boxTextAfterTwo);
    auto* target = form_->findChild<QWidget*>(control);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::OtherFocusReason);
    if (auto* box = qobject_cast<QLineEdit*>(target)) box->end(false);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    QVERIFY2(pressForReal({key, key}), "xdotool's key presses did not all arrive");
    QCOMPARE(ProbesSent(), static_cast<std::size_t>(2 * probesPerPress));
    // The focus stays where it was, and the box is left as it was typed.
    QCOMPARE(QApplication::focusWidget(), target);
    const QString expectedText = boxTextAfterTwo.isEmpty() ? QStringLiteral("168") : boxTextAfterTwo;
    QCOMPARE(form_->findChild<QLineEdit*>(QStringLiteral("Text3"))->text(), expectedText);
}

// A key held down, as X reports it with detectable auto-repeat: the first
// press, then repeated presses and releases that Qt marks as repeats, then
// the one real release. Sent to the focused control, which hands on what it
// does not take, as a key from the keyboard goes.
void SendHeldKey(QWidget& target, Qt::Key key, int repeats) {
    const QString text = QStringLiteral("\r");
    const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QKeyEvent firstPress(QEvent::KeyPress, key, modifiers, text, false);
    QApplication::sendEvent(&target, &firstPress);
    for (int repeat = 0; repeat < repeats; ++repeat) {
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text, true);
        QApplication::sendEvent(&target, &release);
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text, true);
        QApplication::sendEvent(&target, &press);
    }
    QKeyEvent lastRelease(QEvent::KeyRelease, key, modifiers, text, false);
    QApplication::sendEvent(&target, &lastRelease);
}

void Form1EnterKeyTest::aHeldKeyPingsOnce_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Return held on the button") << "Command1" << Qt::Key_Return;
    QTest::newRow("keypad Enter held on the button") << "Command1" << Qt::Key_Enter;
    QTest::newRow("Return held in a box") << "Text3" << Qt::Key_Return;
    QTest::newRow("keypad Enter held in a box") << "Text3" << Qt::Key_Enter;
}

void Form1EnterKeyTest::aHeldKeyPingsOnce() {
    QFETCH(QString, control);
    QFETCH(Qt::Key, key);
    auto* target = form_->findChild<QWidget*>(control);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
    SendHeldKey(*target, key, 5);
    QCoreApplication::processEvents();
    QCOMPARE(ProbesSent(), std::size_t{1});
    QCOMPARE(QApplication::focusWidget(), target);
}

QTEST_MAIN(Form1EnterKeyTest)
#include "form1_enter_key_test.moc"
