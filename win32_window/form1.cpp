// SPDX-License-Identifier: MIT
#include "win32_window/form1.h"

#include <array>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "win32_window/resource.h"

namespace {

constexpr UINT kDefaultDpi = 96;
constexpr wchar_t kCaption[] = L"Quorvale";

struct Place {
    int control = 0;  // 0: the window's client area
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

int BoxId(PingCommand::OctetBox box) {
    switch (box) {
        case PingCommand::OctetBox::Text2:
            return IDC_TEXT2;
        case PingCommand::OctetBox::Text3:
            return IDC_TEXT3;
        case PingCommand::OctetBox::Text4:
            return IDC_TEXT4;
        case PingCommand::OctetBox::Text5:
            return IDC_TEXT5;
    }
    return IDC_TEXT2;  // not reached: every box is listed above
}

// The places in IDR_FORM1_PLACES: 16-bit little-endian numbers, the client
// size first, then five numbers per control. A short or missing resource
// gives what it holds in full.
std::vector<Place> LoadPlaces(HINSTANCE instance) {
    std::vector<Place> places;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDR_FORM1_PLACES), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (found == nullptr) return places;
    HGLOBAL loaded = LoadResource(instance, found);
    const auto* bytes = static_cast<const std::uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) return places;
    const std::size_t count = SizeofResource(instance, found) / 2;
    const auto number = [bytes](std::size_t index) { return int{bytes[2 * index]} | int{bytes[2 * index + 1]} << 8; };
    if (count < 2) return places;
    places.push_back({0, 0, 0, number(0), number(1)});
    for (std::size_t at = 2; at + 5 <= count; at += 5) {
        places.push_back({number(at), number(at + 1), number(at + 2), number(at + 3), number(at + 4)});
    }
    return places;
}

// The window's DPI: per monitor on Windows 10 1607 and later, the system's
// before (where GetDpiForWindow does not exist yet).
UINT DpiOf(HWND window) {
    using GetDpiForWindowRoutine = UINT(WINAPI*)(HWND);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (FARPROC address = GetProcAddress(user32, "GetDpiForWindow")) {
            const auto routine = reinterpret_cast<GetDpiForWindowRoutine>(reinterpret_cast<void (*)()>(address));
            if (const UINT dpi = routine(window); dpi != 0) return dpi;
        }
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

// From Windows 10 1703 the dialog manager moves and resizes a dialog's
// controls itself when the DPI changes, by dialog units; Form1 places them
// by pixels, so it keeps only the manager's font scaling.
void KeepControlPlacesOnDpiChange(HWND window) {
    using SetBehaviourRoutine = BOOL(WINAPI*)(HWND, int, int);
    constexpr int kDisableResize = 0x2;
    constexpr int kDisableControlRelayout = 0x4;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (FARPROC address = GetProcAddress(user32, "SetDialogDpiChangeBehavior")) {
            const auto routine = reinterpret_cast<SetBehaviourRoutine>(reinterpret_cast<void (*)()>(address));
            routine(window, kDisableResize | kDisableControlRelayout, kDisableResize | kDisableControlRelayout);
        }
    }
}

std::wstring LoadText(HINSTANCE instance, int id) {
    const wchar_t* text = nullptr;
    // A zero buffer size gives a pointer into the resource itself.
    const int length = LoadStringW(instance, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

std::wstring Widen(const char* message) {
    std::wstring wide;
    for (; message != nullptr && *message != '\0'; ++message) {
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*message)));
    }
    return wide;
}

HWND Control(HWND window, int id) {
    HWND control = GetDlgItem(window, id);
    if (control == nullptr) throw std::runtime_error("Form1 has no control " + std::to_string(id));
    return control;
}

}  // namespace

void ShowFaultBox(HWND owner, const std::wstring& message) {
    MessageBoxW(owner, message.c_str(), kCaption, MB_OK | MB_ICONERROR);
}

Form1::Form1(HINSTANCE instance) : instance_(instance), faultReporter_(ShowFaultBox) {}

Form1::~Form1() {
    if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
}

HWND Form1::Create() {
    return CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_FORM1), nullptr, DialogProcedure,
                              reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK Form1::DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* form = reinterpret_cast<Form1*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        form->window_ = window;
    }
    auto* form = reinterpret_cast<Form1*>(GetWindowLongPtrW(window, DWLP_USER));
    return form != nullptr ? form->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR Form1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            Initialise();
            // The focus is set here, so the dialog manager must not move it.
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_COMMAND1 && HIWORD(wParam) == BN_CLICKED) OnCommand1Clicked();
            // Enter and Escape (IDOK, IDCANCEL) do nothing, as in the Qt window.
            return TRUE;
        case 0x02E0: {  // WM_DPICHANGED
            PlaceControls(LOWORD(wParam));
            icon_.Apply(window_, instance_, LOWORD(wParam));
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(window_);
            return TRUE;
        case WM_DESTROY:
            reportAnnouncer_.Detach();
            SetWindowLongPtrW(window_, DWLP_USER, 0);
            window_ = nullptr;
            PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

void Form1::Initialise() {
    KeepControlPlacesOnDpiChange(window_);
    for (int id : {IDC_TEXT2, IDC_TEXT3, IDC_TEXT4, IDC_TEXT5}) {
        HWND box = GetDlgItem(window_, id);
        // 0 lifts the edit control's default limit of 30000 characters to
        // the largest it takes.
        SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(box, LoadText(instance_, id).c_str());
    }
    PlaceControls(DpiOf(window_));
    icon_.Apply(window_, instance_, DpiOf(window_));
    SetFocus(GetDlgItem(window_, IDC_COMMAND1));
}

void Form1::PlaceControls(UINT dpi) {
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, static_cast<int>(dpi), kDefaultDpi); };
    for (const Place& place : LoadPlaces(instance_)) {
        if (place.control == 0) {
            RECT frame{0, 0, scaled(place.width), scaled(place.height)};
            const auto style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
            const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
            AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
            SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        if (HWND control = GetDlgItem(window_, place.control)) {
            SetWindowPos(control, nullptr, scaled(place.left), scaled(place.top), scaled(place.width),
                         scaled(place.height), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

std::u16string Form1::BoxText(PingCommand::OctetBox box) const {
    HWND control = Control(window_, BoxId(box));
    const int length = GetWindowTextLengthW(control);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int copied = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return {text.begin(), text.end()};
}

void Form1::SetLabel(const std::u16string& caption) const {
    const std::wstring text(caption.begin(), caption.end());
    if (!SetWindowTextW(Control(window_, IDC_LABEL1), text.c_str())) {
        throw std::runtime_error("Cannot set the caption of Label1 (error " + std::to_string(GetLastError()) + ")");
    }
}

void Form1::Command1_Click() {
    PingCommand::Run([this](PingCommand::OctetBox box) { return BoxText(box); },
                     [this](const std::u16string& caption) {
                         SetLabel(caption);
                         reportAnnouncer_.Announce(Control(window_, IDC_LABEL1));
                     });
}

void Form1::OnCommand1Clicked() noexcept {
    // The handler's own objects (temporary texts, the reply record) have
    // been released by the unwinding by the time a catch clause runs.
    try {
        Command1_Click();
    } catch (const std::exception& fault) {
        Report(Widen(fault.what()));
    } catch (...) {
        Report(L"An unknown error interrupted the last action.");
    }
}

void Form1::Report(const std::wstring& message) noexcept {
    // A reporter that fails itself must not take the program down with it.
    try {
        if (faultReporter_) faultReporter_(window_, message);
    } catch (...) {
    }
}

int RunMessageLoop(HWND window) {
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return 1;
        if (IsWindow(window) && IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
