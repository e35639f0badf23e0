// SPDX-License-Identifier: MIT
#include "win32_window/window_icon.h"

#include <utility>

#include "win32_window/dpi.h"
#include "win32_window/program_resource.h"

namespace {

OwnedIcon LoadIconAt(HINSTANCE instance, int size) {
    // Not LR_SHARED: a shared icon keeps the first size it was loaded at.
    return OwnedIcon(
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_QUORVALE), IMAGE_ICON, size, size, 0)));
}

}  // namespace

void WindowIcon::Apply(HWND window, HINSTANCE instance, UINT dpi) {
    if (dpi == 0) dpi = dpi::kDefaultDpi;
    OwnedIcon big = LoadIconAt(instance, dpi::SystemMetricAt(SM_CXICON, dpi));
    OwnedIcon small = LoadIconAt(instance, dpi::SystemMetricAt(SM_CXSMICON, dpi));
    if (big == nullptr || small == nullptr) return;
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
    // The window shows the new ones now, so the old ones can go.
    big_ = std::move(big);
    small_ = std::move(small);
}
