// SPDX-License-Identifier: MIT
// Reads Form1 of a running quorvale.exe from another process under the same
// Wine, as the end-to-end test needs it. Texts come through WM_GETTEXT (a
// control of another process gives GetWindowTextW nothing).
//
//   window_reader places   one line per control: NAME LEFT TOP RIGHT BOTTOM
//                          in screen pixels, then "focus NAME"
//   window_reader texts    one line per control: NAME and its text as hex
//                          UTF-16 code units (so CR LF survives the pipe)
//   window_reader names    one line per control: NAME and its accessible
//                          name as an MSAA client (a screen reader) reads
//                          it, as hex UTF-16 code units
//
// Waits up to 20 s for the window. Exit code 0, or 1 when it never came.
#include <windows.h>
// windows.h first: oleacc.h relies on its types.
#include <oleacc.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "win32_window/resource.h"

namespace {

struct Control {
    const char* name;
    int id;
};

constexpr std::array<Control, 6> kControls{{{"Command1", IDC_COMMAND1},
                                            {"Text2", IDC_TEXT2},
                                            {"Text3", IDC_TEXT3},
                                            {"Text4", IDC_TEXT4},
                                            {"Text5", IDC_TEXT5},
                                            {"Label1", IDC_LABEL1}}};

HWND FindForm1() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (HWND window = FindWindowW(L"#32770", L"Quorvale"); window != nullptr && IsWindowVisible(window)) {
            return window;
        }
        Sleep(100);
    }
    return nullptr;
}

std::wstring TextOf(HWND control) {
    DWORD_PTR length = 0;
    // The window does not answer while a probe waits (up to a second).
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 10000, &length)) return L"?";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_BLOCK, 10000,
                        &copied);
    text.resize(copied);
    return text;
}

void PrintPlaces(HWND window) {
    for (const Control& control : kControls) {
        RECT rect{};
        GetWindowRect(GetDlgItem(window, control.id), &rect);
        std::printf("%s %ld %ld %ld %ld\n", control.name, rect.left, rect.top, rect.right, rect.bottom);
    }
    RECT client{};
    GetClientRect(window, &client);
    std::printf("client %ld %ld\n", client.right, client.bottom);
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const char* focused = "none";
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        for (const Control& control : kControls) {
            if (info.hwndFocus == GetDlgItem(window, control.id)) focused = control.name;
        }
    }
    std::printf("focus %s\n", focused);
}

std::wstring AccessibleNameOf(HWND control) {
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&object))) ||
        object == nullptr) {
        return L"?";
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text;
    if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
        text.assign(name, SysStringLen(name));
        SysFreeString(name);
    }
    object->Release();
    return text;
}

void PrintNames(HWND window) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const Control& control : kControls) {
        std::printf("%s ", control.name);
        for (wchar_t unit : AccessibleNameOf(GetDlgItem(window, control.id))) std::printf("%04x", unsigned{unit});
        std::printf("\n");
    }
    CoUninitialize();
}

void PrintTexts(HWND window) {
    for (const Control& control : kControls) {
        std::printf("%s ", control.name);
        for (wchar_t unit : TextOf(GetDlgItem(window, control.id))) std::printf("%04x", unsigned{unit});
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "places") != 0 && std::strcmp(argv[1], "texts") != 0 &&
                      std::strcmp(argv[1], "names") != 0)) {
        std::fprintf(stderr, "usage: window_reader places|texts|names\n");
        return 2;
    }
    HWND window = FindForm1();
    if (window == nullptr) {
        std::fprintf(stderr, "window_reader: no Quorvale window\n");
        return 1;
    }
    if (std::strcmp(argv[1], "places") == 0) {
        PrintPlaces(window);
    } else if (std::strcmp(argv[1], "names") == 0) {
        PrintNames(window);
    } else {
        PrintTexts(window);
    }
    std::fflush(stdout);
    return 0;
}
