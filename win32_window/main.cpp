// SPDX-License-Identifier: MIT
#include <windows.h>
// windows.h first: commctrl.h relies on its types.
#include <commctrl.h>

#include "win32_support/routine_binding.h"
#include "win32_window/form1.h"

// The parameters keep the names winbase.h declares them with.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int nShowCmd) {
    // Before anything loads a library: from here on the system looks for
    // libraries, and for the libraries they need, in the system folder
    // only, never beside the program or in the current folder.
    win32_support::RestrictLibrarySearchToSystemFolder();

    // Loads common controls v6 (the manifest asks for it), which draws the
    // controls in the system's look.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    Form1 window(hInstance, Form1::Role::MainWindow);
    HWND shown = window.Create();
    if (shown == nullptr) return 1;
    ShowWindow(shown, nShowCmd);
    return RunMessageLoop(shown);
}
