// SPDX-License-Identifier: MIT
#include "win32_window/window_icon.h"

#include "win32_window/dpi.h"
#include "win32_window/program_resource.h"

namespace {

HICON LoadIconAt(HINSTANCE instance, int size) {
    // Not LR_SHARED: a shared icon keeps the first size it was loaded at.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_QUORVALE), IMAGE_ICON, size, size, 0));
}

void Replace(HICON& held, HICON loaded) {
    if (held != nullptr) DestroyIcon(held);
    held = loaded;
}

}  // namespace

WindowIcon::~WindowIcon() {
    Replace(big_, nullptr);
    Replace(small_, nullptr);
}

void WindowIcon::Apply(HWND window, HINSTANCE instance, UINT dpi) {
    if (dpi == 0) dpi = dpi::kDefaultDpi;
    HICON big = LoadIconAt(instance, dpi::SystemMetricAt(SM_CXICON, dpi));
    HICON small = LoadIconAt(instance, dpi::SystemMetricAt(SM_CXSMICON, dpi));
    if (big == nullptr || small == nullptr) {
        if (big != nullptr) DestroyIcon(big);
        if (small != nullptr) DestroyIcon(small);
        return;
    }
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    // The window shows the new ones now, so the old ones can go.
    Replace(big_, big);
    Replace(small_, small);
}
