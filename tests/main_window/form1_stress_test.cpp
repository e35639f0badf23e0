// SPDX-License-Identifier: MIT
// The real Form1 with the fake platform layer (nothing is sent): octet
// boxes holding hostile text, and a thousand clicks in a row. Each click
// must complete with a well-formed three-line report, and the thousand
// must leave no descriptor or memory behind.
#include <QDebug>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <arpa/inet.h>

#include <memory>
#include <set>

#include <string>

#include "echo_probe/module1.h"
#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/process_resources.h"

namespace {

constexpr int kMegabyte = 1 << 20;

// The report the window must show, worked out here from the typed text:
// the code page keeps U+0000..U+00FF and turns any other character (a
// surrogate pair being one) into '?'.
std::string Narrow(const QString& text) {
    std::string narrow;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit <= 0xFF) {
            narrow.push_back(static_cast<char>(unit));
            continue;
        }
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        narrow.push_back('?');
    }
    return narrow;
}

QString ExpectedReport(const QString& typedAddress, std::int32_t sentStatus) {
    const std::string narrow = Narrow(typedAddress);
    const std::uint32_t value = ::inet_addr(narrow.c_str());
    const bool refused = value == 0xFFFFFFFFu || value == 0;
    QString shown;
    for (const char c : narrow) shown.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(c))));
    const QString status = refused ? "Unknown Response" : QString::fromStdU16String(Module1::StatusText(sentStatus));
    return "Reply from " + shown + "\r\nStatus " + status + "\r\nTime = 0 ms";
}

QString Repeated(QChar c, int count) { return QString(count, c); }

}  // namespace

class Form1StressTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void badOctetText_data();
    void badOctetText();
    void thousandClicksLeaveNothingBehind();

private:
    QLineEdit* box(const char* name) { return form_->findChild<QLineEdit*>(name); }
    QLabel* label() { return form_->findChild<QLabel*>("Label1"); }
    void click() { QTest::mouseClick(form_->findChild<QPushButton*>("Command1"), Qt::LeftButton); }

    std::unique_ptr<Form1> form_;
};

void Form1StressTest::init() {
    fake_platform::Reset();
    // A sent request "times out" at once, so a report can tell a refused
    // address (Unknown Response) from one that went out.
    fake_platform::script().replyStatus = 11010;
    fake_platform::script().replyRoundTrip = 0;
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void Form1StressTest::badOctetText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("megabyte_of_digits") << Repeated('1', kMegabyte);
    QTest::newRow("megabyte_of_letters") << Repeated('x', kMegabyte);
    QTest::newRow("megabyte_outside_code_page") << Repeated(QChar(0x4E00), kMegabyte);
    QTest::newRow("control_characters") << QString::fromUtf16(u"\x01\x02\x1b\x7f\u0085\u00a0");
    QTest::newRow("tab_ends_the_number") << QString::fromUtf16(u"127\t");
    QTest::newRow("line_breaks") << QString::fromUtf16(u"1\r\n2");
    QTest::newRow("nul_inside") << QString::fromUtf16(u"127\u0000junk", 8);
    QTest::newRow("outside_code_page") << QString::fromUtf16(u"\u0661\u0662\u0663");
    QTest::newRow("right_to_left_override") << QString::fromUtf16(u"\u202e127");
    QTest::newRow("surrogate_pair") << QString::fromUtf16(u"\U0001F600");
    QTest::newRow("lone_high_surrogate") << QString(QChar(0xD800));
    QTest::newRow("lone_low_surrogate") << QString(QChar(0xDC00));
    QTest::newRow("high_surrogate_then_digit") << QString(QChar(0xDBFF)) + "1";
}

// The first box holds the hostile text; the other three keep 168, 1, 1.
void Form1StressTest::badOctetText() {
    QFETCH(QString, text);
    box("Text2")->setText(text);
    QCOMPARE(box("Text2")->text().size(), text.size());  // the box has no length limit

    QElapsedTimer timer;
    timer.start();
    click();
    const qint64 elapsed = timer.elapsed();
    qInfo("click with %lld characters in the box took %lld ms", static_cast<long long>(text.size()),
          static_cast<long long>(elapsed));

    const QString address = box("Text2")->text() + ".168.1.1";
    QCOMPARE(label()->text(), ExpectedReport(address, 11010));
    QCOMPARE(box("Text2")->text(), text);  // typed text is never changed
    QCOMPARE(fake_platform::record().inetAddrTexts.size(), std::size_t{1});
    QCOMPARE(fake_platform::record().openStartups, 0);
}

void Form1StressTest::thousandClicksLeaveNothingBehind() {
    constexpr int kClicks = 1000;
    constexpr int kWarmUp = 100;
    const char* octets[][2] = {{"Text2", "127"}, {"Text3", "0"}, {"Text4", "0"}, {"Text5", "1"}};
    for (const auto& [name, octet] : octets) box(name)->setText(octet);
    fake_platform::script().replyStatus = 0;
    fake_platform::script().replyRoundTrip = 3;
    const QString expected = "Reply from 127.0.0.1\r\nStatus Success!\r\nTime = 3 ms";

    test_support::ResourceSnapshot afterWarmUp;
    int wrongReports = 0;
    for (int i = 0; i < kClicks; ++i) {
        label()->setText(QString());
        click();
        if (label()->text() != expected && ++wrongReports <= 3) qWarning() << "click" << i << label()->text();
        // The fake keeps what it recorded; start each click with a fresh record.
        const fake_platform::Script script = fake_platform::script();
        fake_platform::Reset();
        fake_platform::script() = script;
        if (i + 1 == kWarmUp) afterWarmUp = test_support::ResourceSnapshot::Now();
    }
    QCOMPARE(wrongReports, 0);
    const std::string growth = test_support::GrowthSince(afterWarmUp);
    QVERIFY2(growth.empty(), growth.c_str());
}

QTEST_MAIN(Form1StressTest)
#include "form1_stress_test.moc"
