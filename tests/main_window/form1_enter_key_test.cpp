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

QTEST_MAIN(Form1EnterKeyTest)
#include "form1_enter_key_test.moc"
