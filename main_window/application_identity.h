// SPDX-License-Identifier: MIT
// Who the running program is, as desktop shells see it. They match the
// Wayland app id (taken from the desktop file name) and the X11 WM_CLASS
// class (taken from the application name, which the menu entry names in
// StartupWMClass) to the installed menu entry, and show that entry's name
// and icon for the window. Call before the first window is created: the
// platform plug-in reads these when it creates a window.
#pragma once

class QApplication;

void SetApplicationIdentity(QApplication& app);
