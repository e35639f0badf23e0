// SPDX-License-Identifier: MIT
// The program's icon (IDI_QUORVALE in program.rc) on a window's caption, its
// taskbar button and the Alt+Tab switcher. A dialog's class has no icon of
// its own, so the window is sent WM_SETICON for both sizes, drawn for the
// window's DPI. Explorer takes the .exe's icon from the resource itself and
// needs none of this.
#pragma once

#include <windows.h>

#include "win32_support/owned_handle.h"

class WindowIcon {
public:
    WindowIcon() = default;
    WindowIcon(const WindowIcon&) = delete;
    WindowIcon& operator=(const WindowIcon&) = delete;
    // Destroys the icons it loaded; the window must no longer show them.
    ~WindowIcon() = default;

    // Sets the window's big and small icons at their sizes for the DPI, and
    // frees the ones set before. Without the resource the window keeps what
    // it had (the system's generic icon).
    void Apply(HWND window, HINSTANCE instance, UINT dpi);

private:
    OwnedIcon big_;
    OwnedIcon small_;
};
