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
// run-on-desktop-theme, from the desktop's GTK settings through the gtk3
// platform theme, as a desktop hands it to Qt. CTest runs each way alone and
// with QT_SCALE_FACTOR=2. Each font's places are written out as measured.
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

#include <array>
#include <cstdlib>
#include <memory>

#include "main_window/form1.h"
#include "ping_command/ping_command.h"
#include "tests/fakes/fake_platform.h"

namespace {

// The controls, in the order of each row's places.
constexpr std::array<const char*, 6> kControls{"Text5", "Text4", "Text3", "Text2", "Command1", "Label1"};

// The widest reports a click can show: the longest address, a four-digit
// time, and the status texts that run widest in a proportional font and in
// a monospaced one.
const QStringList kWidestReports{
    QStringLiteral("Reply from 255.255.255.255\r\nStatus Destination Protocol Unreachable\r\nTime = 1000 ms"),
    QStringLiteral("Reply from 255.255.255.255\r\nStatus TimeToLive Expired Reassembly\r\nTime = 1000 ms"),
};

// Where the window and each control lie at one font, as measured once with
// DejaVu Sans, DejaVu Serif and DejaVu Sans Mono (fonts-dejavu-core), which
// "Sans Serif", "Serif" and "Monospace" stand for where they are the only
// fonts, at 96 DPI: the same with Qt 6.4 (Debian 12) and Qt 6.8 (Debian 13).
struct FontRow {
    const char* family;
    double points;
    QSize window;
    std::array<QRect, kControls.size()> places;  // in kControls' order
};

const FontRow kFontRows[] = {
    // clang-format off
    {"Sans Serif", 8, {247, 71},
     {{{154, 7, 30, 17}, {125, 7, 30, 17}, {95, 7, 30, 17}, {66, 7, 30, 17}, {7, 7, 52, 16}, {7, 29, 228, 52}}}},
    // The design font: Form1 as designed, written out (a test that read
    // the places from form1.ui would move with it).
    {"Sans Serif", 9, {269, 78},
     {{{168, 8, 33, 19}, {136, 8, 33, 19}, {104, 8, 33, 19}, {72, 8, 33, 19}, {8, 8, 57, 17}, {8, 32, 249, 57}}}},
    {"Sans Serif", 12, {359, 104},
     {{{224, 11, 44, 25}, {182, 11, 44, 25}, {139, 11, 44, 25}, {96, 11, 44, 25}, {11, 11, 76, 23}, {11, 43, 332, 76}}}},
    {"Sans Serif", 16, {471, 137},
     {{{294, 14, 58, 33}, {238, 14, 58, 33}, {182, 14, 58, 33}, {126, 14, 58, 33}, {14, 14, 100, 30}, {14, 56, 436, 100}}}},
    {"Sans Serif", 20, {606, 176},
     {{{378, 18, 74, 43}, {306, 18, 74, 43}, {234, 18, 74, 43}, {162, 18, 74, 43}, {18, 18, 128, 38}, {18, 72, 561, 128}}}},
    {"Sans Serif", 24, {718, 208},
     {{{449, 21, 88, 51}, {363, 21, 88, 51}, {278, 21, 88, 51}, {192, 21, 88, 51}, {21, 21, 152, 45}, {21, 85, 665, 152}}}},
    // Wider than its letters' average makes it: the report's lines decide.
    {"Monospace", 12, {430, 104},
     {{{269, 11, 53, 25}, {217, 11, 53, 25}, {166, 11, 53, 25}, {115, 11, 53, 25}, {13, 11, 91, 23}, {13, 43, 398, 76}}}},
    // Letters of other proportions than the design font's.
    {"Serif", 12, {384, 104},
     {{{240, 11, 47, 25}, {194, 11, 47, 25}, {148, 11, 47, 25}, {103, 11, 47, 25}, {11, 11, 81, 23}, {11, 43, 355, 76}}}},
    // clang-format on
};

const FontRow* RowOf(const QString& family, double points) {
    for (const FontRow& row : kFontRows) {
        if (family == QLatin1String(row.family) && points == row.points) return &row;
    }
    return nullptr;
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
    void fillWithReport(const QString& report);
    void checkPlaces(const FontRow& row);
    void checkNothingIsClipped();

    QFont startFont_;
    std::unique_ptr<Form1> form_;
};

void Form1FontLayoutTest::initTestCase() {
    startFont_ = QApplication::font();
    // The rows hold these fonts' measures; another font would fail them
    // for want of the font, not for a fault of the layout.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Sans Serif"))).family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Serif"))).family(), QStringLiteral("DejaVu Serif"));
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Monospace"))).family(), QStringLiteral("DejaVu Sans Mono"));
}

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

void Form1FontLayoutTest::fillWithReport(const QString& report) {
    form_->findChild<QLabel*>(QStringLiteral("Label1"))->setText(report);
    for (const char* name : {"Text2", "Text3", "Text4", "Text5"}) {
        form_->findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QStringLiteral("255"));
    }
}

// The window's fixed size and each place, to the pixel.
void Form1FontLayoutTest::checkPlaces(const FontRow& row) {
    QCOMPARE(form_->size(), row.window);
    QCOMPARE(form_->minimumSize(), row.window);
    QCOMPARE(form_->maximumSize(), row.window);
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const char* name = kControls[i];
        const QRect actual = form_->findChild<QWidget*>(QString::fromLatin1(name))->geometry();
        QVERIFY2(actual == row.places[i],
                 qPrintable(QStringLiteral("%1 at %2, not %3").arg(name, Describe(actual), Describe(row.places[i]))));
    }
}

void Form1FontLayoutTest::checkNothingIsClipped() {
    const QRect window = form_->rect();
    for (const char* name : kControls) {
        auto* control = form_->findChild<QWidget*>(QString::fromLatin1(name));
        const QRect shown = control->geometry();
        const QFontMetricsF metrics(control->font());
        const QString where = QStringLiteral("%1 at %2 in a %3x%4 window, font %5")
                                  .arg(QString::fromLatin1(name), Describe(shown))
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
    for (const FontRow& row : kFontRows) {
        const QByteArray font = QByteArray(row.family) + " " + QByteArray::number(row.points) + " pt";
        QTest::newRow(font + ", set before the window") << row.family << row.points << FontSet::BeforeTheWindow;
        QTest::newRow(font + ", set while the window is shown") << row.family << row.points << FontSet::WhileShown;
    }
}

void Form1FontLayoutTest::followsAFontOverride() {
    QFETCH(QString, family);
    QFETCH(double, points);
    QFETCH(FontSet, when);
    const FontRow* row = RowOf(family, points);
    QVERIFY(row != nullptr);
    QFont font(family);
    font.setPointSizeF(points);
    if (when == FontSet::BeforeTheWindow) QApplication::setFont(font);
    showWindow();
    if (when == FontSet::WhileShown) QApplication::setFont(font);
    // Qt tells shown widgets of a new application font through posted events.
    QTRY_COMPARE(QFontInfo(form_->font()).pointSizeF(), QFontInfo(font).pointSizeF());
    checkPlaces(*row);
    for (const QString& report : kWidestReports) {
        fillWithReport(report);
        checkNothingIsClipped();
    }
}

// Run by run-on-desktop-theme on a private X server, with the gtk3 theme
// reading a GTK settings file that names DejaVu Sans; it names the size in
// QUORVALE_THEME_FONT_POINTS. The places are those of the same font set
// for Qt.
void Form1FontLayoutTest::followsTheDesktopFontThroughTheTheme() {
    const char* points = std::getenv("QUORVALE_THEME_FONT_POINTS");
    if (points == nullptr) QFAIL("run through run-on-desktop-theme, which sets the desktop's font");
    // The theme must have handed the desktop's font in, or this proves nothing.
    QCOMPARE(QApplication::font().pointSizeF(), std::atof(points));
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
    const FontRow* row = RowOf(QStringLiteral("Sans Serif"), std::atof(points));
    QVERIFY2(row != nullptr, points);
    showWindow();
    checkPlaces(*row);
    for (const QString& report : kWidestReports) {
        fillWithReport(report);
        checkNothingIsClipped();
    }
}

QTEST_MAIN(Form1FontLayoutTest)
#include "form1_font_layout_test.moc"
