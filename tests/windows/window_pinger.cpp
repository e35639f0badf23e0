// SPDX-License-Identifier: MIT
// Pings through a running quorvale.exe's window from another process under
// the same Wine, with window messages only (no X input): types the four
// octets into Text2 to Text5 (WM_SETTEXT), clicks Command1 (BM_CLICK, which
// returns once the window has handled the click, probe included) and reads
// Label1 back (WM_GETTEXT).
//
//   window_pinger A B C D    prints Label1 on one line, CR as \r and LF
//                            as \n
//
// Waits up to 20 s for the window. Exit code 0; 1 when the window never
// came or did not answer.
#include <windows.h>

#include <array>
#include <cstdio>
#include <string>

#include "win32_window/resource.h"

namespace {

constexpr UINT kAnswerLimitMs = 10000;

HWND FindForm1() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (HWND window = FindWindowW(L"#32770", L"Quorvale"); window != nullptr && IsWindowVisible(window)) {
            return window;
        }
        Sleep(100);
    }
    return nullptr;
}

bool Send(HWND control, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result) {
    return SendMessageTimeoutW(control, message, wParam, lParam, SMTO_BLOCK, kAnswerLimitMs, &result) != 0;
}

bool TextOf(HWND control, std::wstring& text) {
    DWORD_PTR length = 0;
    if (!Send(control, WM_GETTEXTLENGTH, 0, 0, length)) return false;
    text.assign(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!Send(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), copied)) return false;
    text.resize(copied);
    return true;
}

void PrintOnOneLine(const std::wstring& text) {
    for (const wchar_t unit : text) {
        if (unit == L'\r') {
            std::printf("\\r");
        } else if (unit == L'\n') {
            std::printf("\\n");
        } else {
            std::printf("%lc", static_cast<wint_t>(unit));
        }
    }
    std::printf("\n");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: window_pinger A B C D\n");
        return 2;
    }
    HWND window = FindForm1();
    if (window == nullptr) {
        std::fprintf(stderr, "window_pinger: no Quorvale window\n");
        return 1;
    }
    constexpr std::array<int, 4> kBoxes{IDC_TEXT2, IDC_TEXT3, IDC_TEXT4, IDC_TEXT5};
    DWORD_PTR result = 0;
    for (std::size_t box = 0; box < kBoxes.size(); ++box) {
        if (!Send(GetDlgItem(window, kBoxes[box]), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[box + 1]), result)) {
            std::fprintf(stderr, "window_pinger: the window took no text\n");
            return 1;
        }
    }
    std::wstring label;
    if (!Send(GetDlgItem(window, IDC_COMMAND1), BM_CLICK, 0, 0, result) ||
        !TextOf(GetDlgItem(window, IDC_LABEL1), label)) {
        std::fprintf(stderr, "window_pinger: the window did not answer the click\n");
        return 1;
    }
    PrintOnOneLine(label);
    std::fflush(stdout);
    return 0;
}
