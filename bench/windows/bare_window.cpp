// SPDX-License-Identifier: MIT
// The start-up reference for quorvale.exe: a bare Win32 window with the same
// caption, client size and six controls at the same pixel places, made with
// CreateWindowExW and nothing else (no dialog template, no DPI handling, no
// program code behind the button). Built with QUORVALE_BARE_DIALOG_FONT, its
// controls get the font a dialog template of quorvale.exe's gives them.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HFONT DialogFont() {
#ifdef QUORVALE_BARE_DIALOG_FONT
    // What the dialog manager makes of form1.rc's FONT 8, "MS Shell Dlg"
    // with DS_SHELLFONT.
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg 2");
#else
    return nullptr;
#endif
}

void AddControl(HWND parent, HFONT font, const wchar_t* kind, const wchar_t* text, DWORD style, int left, int top,
                int width, int height) {
    HWND control = CreateWindowExW(0, kind, text, WS_CHILD | WS_VISIBLE | style, left, top, width, height, parent,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = L"QuorvaleBareWindow";
    RegisterClassW(&windowClass);

    constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, 269, 78};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    HWND window =
        CreateWindowExW(0, windowClass.lpszClassName, L"Quorvale", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    HFONT font = DialogFont();
    AddControl(window, font, L"EDIT", L"1", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 168, 8, 33, 19);
    AddControl(window, font, L"EDIT", L"1", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 136, 8, 33, 19);
    AddControl(window, font, L"EDIT", L"168", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 104, 8, 33, 19);
    AddControl(window, font, L"EDIT", L"192", WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 72, 8, 33, 19);
    AddControl(window, font, L"BUTTON", L"Ping", BS_PUSHBUTTON | WS_TABSTOP, 8, 8, 57, 17);
    AddControl(window, font, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 8, 32, 249, 57);
    ShowWindow(window, show);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
