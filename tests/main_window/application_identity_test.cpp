// SPDX-License-Identifier: MIT
// The application's identity against the menu entry that desktop shells
// match it to, and the window icon built into the program. Run with an
// icon theme that holds no Quorvale icon, so the icon seen is the built-in
// copy, drawn by Qt's SVG plug-in.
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
    QVERIFY2(!icon.isNull(), "no window icon: is the SVG plug-in (libqt6svg6) installed?");
    const QImage image = icon.pixmap(size, size).toImage();
    QCOMPARE(image.size(), QSize(size, size));
    // The icon is a rounded tile: most of it is opaque, its corners are not.
    QVERIFY2(OpaquePixels(image) > size * size / 2, "the icon is drawn mostly transparent");
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
}

void ApplicationIdentityTest::windowShowsTheIcon() {
    Form1 window;
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().pixmap(32, 32).toImage(), QApplication::windowIcon().pixmap(32, 32).toImage());
}

QTEST_MAIN(ApplicationIdentityTest)
#include "application_identity_test.moc"
