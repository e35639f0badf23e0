// SPDX-License-Identifier: MIT
// The application's identity against the menu entry that desktop shells
// match it to, and the window icon built into the program against the
// committed PNGs it is made from. Run with an icon theme that holds no
// Quorvale icon, so that nothing but the built-in copy could be seen.
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QTextStream>

#include "main_window/application_identity.h"
#include "main_window/form1.h"

namespace {

// The keys of the entry's [Desktop Entry] group.
QMap<QString, QString> ReadDesktopEntry(const QString& path) {
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream in(&file);
    bool inMainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(u'[')) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
        } else if (inMainGroup && line.contains(u'=') && !line.startsWith(u'#')) {
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        }
    }
    return keys;
}

int OpaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) == 255 ? 1 : 0;
    return count;
}

}  // namespace

class ApplicationIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void namesMatchTheMenuEntry();
    void builtInIconIsDrawnAtEverySize_data();
    void builtInIconIsDrawnAtEverySize();
    void builtInIconHasExactlyThePreRenderedSizes();
    void windowShowsTheIcon();

private:
    QMap<QString, QString> entry_;
};

void ApplicationIdentityTest::initTestCase() {
    SetApplicationIdentity(*qApp);
    entry_ = ReadDesktopEntry(QStringLiteral(QUORVALE_DESKTOP_ENTRY));
    QVERIFY2(!entry_.isEmpty(), QUORVALE_DESKTOP_ENTRY " could not be read");
}

void ApplicationIdentityTest::namesMatchTheMenuEntry() {
    // Wayland shells find the entry by the app id, which Qt takes from the
    // desktop file name; X11 shells by WM_CLASS, whose class is the
    // application name.
    QCOMPARE(QApplication::desktopFileName() + QStringLiteral(".desktop"),
             QFileInfo(QStringLiteral(QUORVALE_DESKTOP_ENTRY)).fileName());
    QCOMPARE(entry_.value(QStringLiteral("StartupWMClass")), QApplication::applicationName());
    QCOMPARE(entry_.value(QStringLiteral("Icon")), QApplication::desktopFileName());
    QCOMPARE(entry_.value(QStringLiteral("StartupNotify")), QStringLiteral("true"));
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral(QUORVALE_VERSION));
}

void ApplicationIdentityTest::builtInIconIsDrawnAtEverySize_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("panel, 16 px") << 16;
    QTest::newRow("title bar, 32 px") << 32;
    QTest::newRow("dock, 64 px") << 64;
    QTest::newRow("window switcher, 128 px") << 128;
}

void ApplicationIdentityTest::builtInIconIsDrawnAtEverySize() {
    QFETCH(int, size);
    const QIcon icon = QApplication::windowIcon();
    QVERIFY2(!icon.isNull(), "no window icon");
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(size, size));
    // The icon is a rounded tile: most of it is opaque, its corners are not.
    QVERIFY2(OpaquePixels(image) > size * size / 2, "the icon is drawn mostly transparent");
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // Pixel for pixel the PNG it was built from, taken through a pixmap the
    // same way (a pixmap holds premultiplied colours, which rounds the
    // translucent edge): a swapped channel order, colours not premultiplied
    // or premultiplied twice, or a row stride gone wrong all show here.
    const QString path = QStringLiteral(QUORVALE_ICON_DIR "/%1x%1.png").arg(size);
    const QImage committed(path);
    QVERIFY2(!committed.isNull(), qPrintable(path + QStringLiteral(" could not be read")));
    QCOMPARE(image, QPixmap::fromImage(committed).toImage().convertToFormat(QImage::Format_ARGB32));
}

void ApplicationIdentityTest::builtInIconHasExactlyThePreRenderedSizes() {
    // The X11 platform plug-in puts one image per available size into
    // _NET_WM_ICON; a size missing here would be scaled by the window
    // manager, and an icon without fixed sizes would be rendered at start-up.
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {64, 64}, {128, 128}}));
}

void ApplicationIdentityTest::windowShowsTheIcon() {
    Form1 window;
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().pixmap(32, 32).toImage(), QApplication::windowIcon().pixmap(32, 32).toImage());
}

QTEST_MAIN(ApplicationIdentityTest)
#include "application_identity_test.moc"
