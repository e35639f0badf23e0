// SPDX-License-Identifier: MIT
#include <QIcon>
#include <QString>

#include "main_window/application.h"
#include "main_window/form1.h"
#include "platform/privileged_start.h"

namespace {

// Ties the running window to its installed menu entry: desktop shells match
// the Wayland app id (taken from the desktop file name) and the X11 WM_CLASS
// class (taken from the application name, named by the entry's
// StartupWMClass) to the entry, and show the entry's name and icon for it.
void SetApplicationIdentity(Application& app) {
    Application::setApplicationName(QStringLiteral("Quorvale"));
    Application::setApplicationVersion(QStringLiteral(QUORVALE_VERSION));
    Application::setDesktopFileName(QStringLiteral("io.github.quorvale.Quorvale"));
    // The icon theme holds the installed icon; the copy built into the
    // program serves a build that was never installed.
    app.setWindowIcon(QIcon::fromTheme(QStringLiteral("io.github.quorvale.Quorvale"),
                                       QIcon(QStringLiteral(":/quorvale/io.github.quorvale.Quorvale.svg"))));
}

}  // namespace

int main(int, char* argv[]) {
    if (platform::RunsWithElevatedPrivilege()) platform::KeepOnlySafeEnvironment();
    // The program takes no command line; handing the toolkit only the
    // program's name also keeps options such as -platformpluginpath away
    // from a privileged process.
    static char fallbackName[] = "quorvale";
    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    Application app(toolkitArgc, toolkitArgv);
    SetApplicationIdentity(app);
    Form1 window;
    window.show();
    return app.exec();
}
