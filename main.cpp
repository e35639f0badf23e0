// SPDX-License-Identifier: MIT
#include <QApplication>

#include "main_window/application_identity.h"
#include "main_window/form1.h"

// Names the application before its window is created, then runs Qt's event loop.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetApplicationIdentity(app);
    Form1 window;
    window.show();
    return app.exec();
}
