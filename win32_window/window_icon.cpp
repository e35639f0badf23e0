// SPDX-License-Identifier: MIT
#include "win32_window/window_icon.h"

#include "win32_window/program_resource.h"

namespace {

constexpr int kDefaultDpi = 96;

// The system's icon size for the DPI: GetSystemMetricsForDpi from Windows 10
// 1607; before it, the size at 96 DPI scaled, since GetSystemMetrics gives
// the system DPI's size, not the window's monitor's.
int IconSize(int metric, UINT dpi) {
    using GetSystemMetricsForDpiRoutine = int(WINAPI*)(int, UINT);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (FARPROC address = GetProcAddress(user32, "GetSystemMetricsForDpi")) {
            const auto routine = reinterpret_cast<GetSystemMetricsForDpiRoutine>(reinterpret_cast<void (*)()>(address));
            if (const int size = routine(metric, dpi); size > 0) return size;
        }
    }
    const int atDefaultDpi = metric == SM_CXSMICON ? 16 : 32;
    return MulDiv(atDefaultDpi, static_cast<int>(dpi), kDefaultDpi);
}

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
    if (dpi == 0) dpi = kDefaultDpi;
    HICON big = LoadIconAt(instance, IconSize(SM_CXICON, dpi));
    HICON small = LoadIconAt(instance, IconSize(SM_CXSMICON, dpi));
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
