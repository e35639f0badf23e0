// SPDX-License-Identifier: MIT
#include "main_window/application_identity.h"

#include <QApplication>
#include <QIcon>
#include <QString>

void SetApplicationIdentity(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Quorvale"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVALE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("io.github.quorvale.Quorvale"));
    // The icon theme holds the installed icon; the copy built into the
    // program serves a build that was never installed.
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.quorvale.Quorvale"),
                                       QIcon(QStringLiteral(":/quorvale/io.github.quorvale.Quorvale.svg"))));
}
