// SPDX-License-Identifier: MIT
// The real Form1 with the fake platform layer (nothing is sent): octet
// boxes holding hostile text, and a thousand clicks in a row. Each click
// must complete with a well-formed three-line report, and the thousand
// must leave no descriptor or memory behind.
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <memory>
#include <string>

#include "main_window/form1.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/process_resources.h"

namespace {

constexpr int kMegabyte = 1 << 20;

QString Repeated(QChar c, int count) { return QString(count, c); }

// The report of an address the probe refuses before sending anything, and
// of one whose request went out and timed out (the fake's scripted answer).
QString Refused(const QString& shown) { return "Reply from " + shown + "\r\nStatus Unknown Response\r\nTime = 0 ms"; }
QString TimedOut(const QString& shown) { return "Reply from " + shown + "\r\nStatus Request Timed Out\r\nTime = 0 ms"; }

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

// Each row: the text typed into the first box, and the report the window
// must show for it with 168, 1, 1 in the others. The report shows the
// address as the 8-bit code page gives it back: U+0000..U+00FF kept, any
// other character (a surrogate pair being one, a lone surrogate another)
// a '?'. Where the system's parser stops at white space or a NUL, a request
// goes out (to what the number before it names).
void Form1StressTest::badOctetText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("report");
    QTest::newRow("megabyte_of_digits") << Repeated('1', kMegabyte) << Refused(Repeated('1', kMegabyte) + ".168.1.1");
    QTest::newRow("megabyte_of_letters") << Repeated('x', kMegabyte) << Refused(Repeated('x', kMegabyte) + ".168.1.1");
    QTest::newRow("megabyte_outside_code_page")
        << Repeated(QChar(0x4E00), kMegabyte) << Refused(Repeated('?', kMegabyte) + ".168.1.1");
    QTest::newRow("control_characters") << QString::fromUtf16(u"\x01\x02\x1b\x7f\u0085\u00a0")
                                        << Refused(QString::fromUtf16(u"\x01\x02\x1b\x7f\u0085\u00a0.168.1.1"));
    QTest::newRow("tab_ends_the_number") << QString::fromUtf16(u"127\t")
                                         << TimedOut(QString::fromUtf16(u"127\t.168.1.1"));
    QTest::newRow("line_breaks") << QString::fromUtf16(u"1\r\n2") << TimedOut(QString::fromUtf16(u"1\r\n2.168.1.1"));
    QTest::newRow("nul_inside") << QString::fromUtf16(u"127\u0000junk", 8)
                                << TimedOut(QString::fromUtf16(u"127\u0000junk.168.1.1", 16));
    QTest::newRow("outside_code_page") << QString::fromUtf16(u"\u0661\u0662\u0663") << Refused("???.168.1.1");
    QTest::newRow("right_to_left_override") << QString::fromUtf16(u"\u202e127") << Refused("?127.168.1.1");
    QTest::newRow("surrogate_pair") << QString::fromUtf16(u"\U0001F600") << Refused("?.168.1.1");
    QTest::newRow("lone_high_surrogate") << QString(QChar(0xD800)) << Refused("?.168.1.1");
    QTest::newRow("lone_low_surrogate") << QString(QChar(0xDC00)) << Refused("?.168.1.1");
    QTest::newRow("high_surrogate_then_digit") << QString(QChar(0xDBFF)) + "1" << Refused("?1.168.1.1");
}

// The first box holds the hostile text; the other three keep 168, 1, 1.
void Form1StressTest::badOctetText() {
    QFETCH(QString, text);
    QFETCH(QString, report);
    box("Text2")->setText(text);
    QCOMPARE(box("Text2")->text().size(), text.size());  // the box has no length limit

    click();

    QCOMPARE(label()->text(), report);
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
