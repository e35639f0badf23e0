// SPDX-License-Identifier: MIT
// Who the running program is, as desktop shells see it. They match the
// Wayland app id (taken from the desktop file name) and the X11 WM_CLASS
// class (taken from the application name, which the menu entry names in
// StartupWMClass) to the installed menu entry, and show that entry's name
// and icon for the window. Call before the first window is created: the
// platform plug-in reads these when it creates a window.
//
// The window icon (the X11 _NET_WM_ICON of every window) is the one built
// into the program, at the sizes of packaging/icons/; it is not looked up
// in the icon theme, whose copy of the same icon the menu entry names.
#pragma once

class QApplication;

// The names and the window icon together: what main() sets.
void SetApplicationIdentity(QApplication& app);

// The names alone: application name, version and desktop file name.
void SetApplicationNames();
