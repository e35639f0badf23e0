// SPDX-License-Identifier: MIT
// The start-up reference for the window icon's cost: the quorvale program
// as main.cpp makes it, with the same names on the desktop but no window
// icon at all.
#include <QApplication>

#include "main_window/application_identity.h"
#include "main_window/form1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetApplicationNames();
    Form1 window;
    window.show();
    return app.exec();
}
