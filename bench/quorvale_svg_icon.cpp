// SPDX-License-Identifier: MIT
// What the window icon cost when it was drawn from the SVG: the quorvale
// program as main.cpp makes it, but with the SVG built in as its window
// icon, which loads Qt's SVG icon engine and its library and renders the
// icon at every _NET_WM_ICON size before the window is shown. Kept to show
// the difference in the same run; needs libqt6svg6 (without it the icon is
// empty and the row measures nothing).
#include <QApplication>
#include <QIcon>
#include <QString>

#include "main_window/application_identity.h"
#include "main_window/form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetApplicationNames();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/bench/io.github.quorvale.Quorvale.svg")));
    Form1 window;
    window.show();
    return app.exec();
}
