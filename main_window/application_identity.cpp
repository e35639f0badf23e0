// SPDX-License-Identifier: MIT
#include "main_window/application_identity.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>

#include "main_window/window_icon_pixels.h"

namespace {

// The icon from the pixels built into the program. It costs no decoder and
// no plug-in at start-up: an SVG would load Qt's SVG icon engine and its
// library before the window is shown, a PNG read through QImageReader scans
// (and may load) the image format plug-ins, and a theme lookup scans the
// icon theme's folders and may find a scalable icon and load the SVG engine
// after all.
QIcon BuiltInWindowIcon() {
    QIcon icon;
    for (const WindowIconImage& image : WindowIconImages()) {
        // A read-only view of the constant pixels, already in the pixmap's
        // own format: the pixmap shares them rather than taking a copy.
        const QImage view(reinterpret_cast<const uchar*>(image.argb), image.width, image.height,
                          static_cast<qsizetype>(image.width) * 4, QImage::Format_ARGB32_Premultiplied);
        icon.addPixmap(QPixmap::fromImage(view));
    }
    return icon;
}

}  // namespace

void SetApplicationNames() {
    QApplication::setApplicationName(QStringLiteral("Quorvale"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVALE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("io.github.quorvale.Quorvale"));
}

void SetApplicationIdentity(QApplication& app) {
    SetApplicationNames();
    app.setWindowIcon(BuiltInWindowIcon());
}
