// SPDX-License-Identifier: MIT
// A thousand clicks on the real Form1 with the real platform layer, pinging
// 127.0.0.1 inside a private network namespace, on each socket kind: every
// report a success, and no descriptor or memory left behind. Needs root for
// the namespace; without it the program says why and skips (fails under CI).
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <QTest>

#include <memory>
#include <set>
#include <string>

#include "main_window/form1.h"
#include "tests/support/helper_places_override.h"
#include "tests/support/netns.h"
#include "tests/support/process_resources.h"
#include "tests/support/skip.h"

class Form1LoopbackClicksTest : public QObject {
    Q_OBJECT

private slots:
    void thousandClicks_data();
    void thousandClicks();
};

void Form1LoopbackClicksTest::thousandClicks_data() {
    QTest::addColumn<bool>("datagram");
    QTest::newRow("datagram_socket") << true;
    QTest::newRow("raw_socket") << false;
}

void Form1LoopbackClicksTest::thousandClicks() {
    QFETCH(bool, datagram);
    // A fresh namespace per row: only lo, so nothing can leave the machine.
    QCOMPARE(QString::fromStdString(test_support::EnterPrivateNetworkNamespace()), QString());
    QVERIFY(test_support::AllowDatagramIcmp(datagram));
    // The raw row's clicks run the build tree's helper, as its window's do.
    const test_support::ScopedHelperPlaces places(test_support::kBuildTreesPlaces);

    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const char* octets[][2] = {{"Text2", "127"}, {"Text3", "0"}, {"Text4", "0"}, {"Text5", "1"}};
    for (const auto& [name, octet] : octets) form.findChild<QLineEdit*>(name)->setText(octet);
    auto* button = form.findChild<QPushButton*>("Command1");
    auto* label = form.findChild<QLabel*>("Label1");
    const QRegularExpression success(R"(^Reply from 127\.0\.0\.1\r\nStatus Success!\r\nTime = [0-9]+ ms$)");

    constexpr int kClicks = 1000;
    constexpr int kWarmUp = 100;
    test_support::ResourceSnapshot afterWarmUp;
    int wrongReports = 0;
    for (int i = 0; i < kClicks; ++i) {
        label->setText(QString());
        QTest::mouseClick(button, Qt::LeftButton);
        if (!success.match(label->text()).hasMatch() && ++wrongReports <= 3)
            qWarning() << "click" << i << label->text();
        if (i + 1 == kWarmUp) afterWarmUp = test_support::ResourceSnapshot::Now();
    }
    QCOMPARE(wrongReports, 0);
    const std::string growth = test_support::GrowthSince(afterWarmUp);
    QVERIFY2(growth.empty(), growth.c_str());
}

int main(int argc, char** argv) {
    if (const std::string why = test_support::WhyNoNamespaces(); !why.empty()) return test_support::ExitSkipping(why);
    QApplication application(argc, argv);
    Form1LoopbackClicksTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form1_loopback_clicks_test.moc"
