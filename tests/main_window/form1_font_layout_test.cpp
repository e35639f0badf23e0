// SPDX-License-Identifier: MIT
// Form1 at the user's font: every place and the window's size follow the
// font as dialog units do, and nothing is clipped with the widest report
// there is and "255" in every box. Each text is measured in its own
// control's font against the room its control draws it in, and every
// control must lie inside the window; the report's three lines too, though
// the label itself runs past the bottom edge by design.
//
// The font comes from a Qt font override (QApplication::setFont), set before
// the window is built and while it is shown; or, run by
// run-theme-font-layout, from the desktop's GTK settings through the gtk3
// platform theme, as a desktop hands it to Qt. CTest runs each way alone and
// with QT_SCALE_FACTOR=2.
#include <QApplication>
#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "main_window/form1.h"
#include "ping_command/ping_command.h"
#include "tests/fakes/fake_platform.h"

namespace {

struct DesignPlace {
    const char* name;
    QRect pixels;  // at the design font, 96 DPI
};

// Form1 as designed, written out: a test that read them from form1.ui
// would move with it.
constexpr std::array<DesignPlace, 6> kDesignPlaces{{{"Text5", {168, 8, 33, 19}},
                                                    {"Text4", {136, 8, 33, 19}},
                                                    {"Text3", {104, 8, 33, 19}},
                                                    {"Text2", {72, 8, 33, 19}},
                                                    {"Command1", {8, 8, 57, 17}},
                                                    {"Label1", {8, 32, 249, 57}}}};
constexpr QSize kDesignWindow(269, 78);

QStringList ReportLines(std::int32_t status) {
    return QString::fromStdU16String(PingCommand::ReportText(u"255.255.255.255", status, 1000))
        .split(QStringLiteral("\r\n"));
}

// Every status code there is, and one that has no text of its own.
QList<std::int32_t> EveryStatus() {
    QList<std::int32_t> statuses{0, -1};
    for (std::int32_t status = 11000; status <= 11050; ++status) statuses.append(status);
    return statuses;
}

// The report a click can show that is widest in this font: every status
// text there is, with the longest address and a four-digit time.
QString WidestReport(const QFont& font) {
    const QFontMetricsF metrics(font);
    QStringList widest;
    double widestLine = -1;
    for (const std::int32_t status : EveryStatus()) {
        const QStringList lines = ReportLines(status);
        for (const QString& line : lines) {
            if (metrics.horizontalAdvance(line) > widestLine) {
                widestLine = metrics.horizontalAdvance(line);
                widest = lines;
            }
        }
    }
    return widest.join(QStringLiteral("\r\n"));
}

// The scale the window must follow, against Qt's default font, which the
// design used: vertically the font's height; horizontally dialog units'
// average width of the Latin letters, or, where that falls short, the
// widening of the window's widest own text.
struct Ratio {
    double horizontal;
    double vertical;
};

Ratio RatioToDesignFont(const QFont& font) {
    const QFontMetricsF measured(font);
    const QFontMetricsF designed(QFont(QStringLiteral("Sans Serif"), 9));
    const auto widening = [&](const QString& text) {
        return measured.horizontalAdvance(text) / designed.horizontalAdvance(text);
    };
    double horizontal = widening(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    QStringList texts{QStringLiteral("255"), QStringLiteral("Ping")};
    for (const std::int32_t status : EveryStatus()) texts += ReportLines(status);
    for (const QString& text : texts) horizontal = std::max(horizontal, widening(text));
    return {horizontal, measured.height() / designed.height()};
}

QString Describe(const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// QLineEdit keeps this many pixels free inside its contents on the left and
// the right (QLineEditPrivate's horizontal margin).
constexpr int kLineEditInnerMargin = 2;

QRect TextRoomOf(const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.rect = box.rect();
    option.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents = box.style()->subElementRect(QStyle::SE_LineEditContents, &option, &box);
    return contents.marginsRemoved(box.textMargins()).adjusted(kLineEditInnerMargin, 0, -kLineEditInnerMargin, 0);
}

QRect TextRoomOf(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.rect = button.rect();
    option.text = button.text();
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
}

}  // namespace

// When the test sets the application's font.
enum class FontSet { BeforeTheWindow, WhileShown };
Q_DECLARE_METATYPE(FontSet)

class Form1FontLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void followsAFontOverride_data();
    void followsAFontOverride();
    void followsTheDesktopFontThroughTheTheme();

private:
    void showWindow();
    void fillWithWidestTexts();
    void checkPlacesFollowTheFont();
    void checkNothingIsClipped();

    QFont startFont_;
    std::unique_ptr<Form1> form_;
};

void Form1FontLayoutTest::initTestCase() { startFont_ = QApplication::font(); }

void Form1FontLayoutTest::cleanup() {
    form_.reset();
    QApplication::setFont(startFont_);
    fake_platform::Reset();
}

void Form1FontLayoutTest::showWindow() {
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void Form1FontLayoutTest::fillWithWidestTexts() {
    form_->findChild<QLabel*>(QStringLiteral("Label1"))->setText(WidestReport(form_->font()));
    for (const char* name : {"Text2", "Text3", "Text4", "Text5"}) {
        form_->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QStringLiteral("255"));
    }
}

// Each place and the window's size at the design figures times the font's
// ratio, to the pixel that rounding may move them.
void Form1FontLayoutTest::checkPlacesFollowTheFont() {
    const Ratio ratio = RatioToDesignFont(form_->font());
    const auto near = [](int actual, double wanted) { return std::abs(actual - wanted) <= 1.0; };
    QVERIFY2(near(form_->width(), kDesignWindow.width() * ratio.horizontal) &&
                 near(form_->height(), kDesignWindow.height() * ratio.vertical),
             qPrintable(QStringLiteral("window %1x%2 at ratio %3 x %4")
                            .arg(form_->width())
                            .arg(form_->height())
                            .arg(ratio.horizontal)
                            .arg(ratio.vertical)));
    QCOMPARE(form_->minimumSize(), form_->size());
    QCOMPARE(form_->maximumSize(), form_->size());
    for (const DesignPlace& place : kDesignPlaces) {
        const QRect actual = form_->findChild<QWidget*>(QString::fromLatin1(place.name))->geometry();
        const QRect& designed = place.pixels;
        QVERIFY2(
            near(actual.x(), designed.x() * ratio.horizontal) && near(actual.y(), designed.y() * ratio.vertical) &&
                near(actual.width(), designed.width() * ratio.horizontal) &&
                near(actual.height(), designed.height() * ratio.vertical),
            qPrintable(QStringLiteral("%1 at %2, designed %3").arg(place.name, Describe(actual), Describe(designed))));
    }
}

void Form1FontLayoutTest::checkNothingIsClipped() {
    const QRect window = form_->rect();
    for (const DesignPlace& place : kDesignPlaces) {
        auto* control = form_->findChild<QWidget*>(QString::fromLatin1(place.name));
        const QRect shown = control->geometry();
        const QFontMetricsF metrics(control->font());
        const QString where = QStringLiteral("%1 at %2 in a %3x%4 window, font %5")
                                  .arg(place.name, Describe(shown))
                                  .arg(window.width())
                                  .arg(window.height())
                                  .arg(control->font().toString());
        QVERIFY2(shown.left() >= 0 && shown.top() >= 0 && shown.right() <= window.right(), qPrintable(where));
        if (auto* label = qobject_cast<QLabel*>(control)) {
            // The lines, drawn from the label's top, must stay in the window.
            const QStringList lines = label->text().split(QStringLiteral("\r\n"));
            QCOMPARE(lines.size(), 3);
            const QRect room = label->contentsRect();
            for (const QString& line : lines) {
                QVERIFY2(metrics.horizontalAdvance(line) <= room.width(), qPrintable(where + ": " + line));
            }
            const double linesBottom =
                shown.top() + room.top() + metrics.lineSpacing() * (lines.size() - 1) + metrics.height();
            QVERIFY2(linesBottom <= window.height(),
                     qPrintable(where + QStringLiteral(": the lines end at %1").arg(linesBottom)));
            continue;
        }
        QVERIFY2(shown.bottom() <= window.bottom(), qPrintable(where));
        QRect room;
        QString text;
        if (auto* box = qobject_cast<QLineEdit*>(control)) {
            room = TextRoomOf(*box);
            text = box->text();
        } else {
            auto* button = qobject_cast<QPushButton*>(control);
            QVERIFY(button != nullptr);
            room = TextRoomOf(*button);
            text = button->text();
        }
        QVERIFY2(metrics.horizontalAdvance(text) <= room.width(),
                 qPrintable(where + QStringLiteral(": \"%1\" is %2 wide in %3")
                                        .arg(text)
                                        .arg(metrics.horizontalAdvance(text))
                                        .arg(Describe(room))));
        QVERIFY2(
            metrics.height() <= room.height(),
            qPrintable(where + QStringLiteral(": a line is %1 tall in %2").arg(metrics.height()).arg(Describe(room))));
    }
}

void Form1FontLayoutTest::followsAFontOverride_data() {
    QTest::addColumn<QString>("family");
    QTest::addColumn<double>("points");
    QTest::addColumn<FontSet>("when");
    const auto addRows = [](const QString& family, double points) {
        const QByteArray font = family.toUtf8() + " " + QByteArray::number(points) + " pt";
        QTest::newRow(font + ", set before the window") << family << points << FontSet::BeforeTheWindow;
        QTest::newRow(font + ", set while the window is shown") << family << points << FontSet::WhileShown;
    };
    for (const double points : {8.0, 12.0, 16.0, 20.0, 24.0}) addRows(QStringLiteral("Sans Serif"), points);
    // Its letters' average widens less than the report's lines do.
    addRows(QStringLiteral("Monospace"), 12);
}

void Form1FontLayoutTest::followsAFontOverride() {
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(FontSet, when);
    QFont font(family);
    font.setPointSizeF(points);
    if (when == FontSet::BeforeTheWindow) QApplication::setFont(font);
    showWindow();
    if (when == FontSet::WhileShown) QApplication::setFont(font);
    // Qt tells shown widgets of a new application font through posted events.
    QTRY_COMPARE(QFontInfo(form_->font()).pointSizeF(), QFontInfo(font).pointSizeF());
    fillWithWidestTexts();
    checkPlacesFollowTheFont();
    checkNothingIsClipped();
}

// Run by run-theme-font-layout on a private X server, with the gtk3 theme
// reading a GTK settings file that names the font; it names the size in
// QUORVALE_THEME_FONT_POINTS.
void Form1FontLayoutTest::followsTheDesktopFontThroughTheTheme() {
    const char* points = std::getenv("QUORVALE_THEME_FONT_POINTS");
    if (points == nullptr) QFAIL("run through run-theme-font-layout, which sets the desktop's font");
    // The theme must have handed the desktop's font in, or this proves nothing.
    QCOMPARE(QApplication::font().pointSizeF(), std::atof(points));
    showWindow();
    fillWithWidestTexts();
    checkPlacesFollowTheFont();
    checkNothingIsClipped();
}

QTEST_MAIN(Form1FontLayoutTest)
#include "form1_font_layout_test.moc"
