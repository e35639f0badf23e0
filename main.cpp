// SPDX-License-Identifier: MIT
#include "main_window/application.h"
#include "main_window/application_identity.h"
#include "main_window/form1.h"
#include "platform/privileged_start.h"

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
