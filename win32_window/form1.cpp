// SPDX-License-Identifier: MIT
#include "win32_window/form1.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "byte_order/little_endian.h"
#include "ping_command/fault_text.h"
#include "win32_support/system_error.h"
#include "win32_support/utf8.h"
#include "win32_window/dpi.h"
#include "win32_window/resource.h"
#include "win32_window/window_messages.h"

namespace {

constexpr wchar_t kCaption[] = L"Quorvale";

constexpr std::array<int, 6> kControls{IDC_COMMAND1, IDC_LABEL1, IDC_TEXT2, IDC_TEXT3, IDC_TEXT4, IDC_TEXT5};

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
std::vector<Form1::Place> LoadPlaces(HINSTANCE instance) {
    std::vector<Form1::Place> places;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDR_FORM1_PLACES), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (found == nullptr) return places;
    HGLOBAL loaded = LoadResource(instance, found);
    const auto* bytes = static_cast<const std::uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    if (bytes == nullptr) return places;
    const std::span<const std::uint8_t> area(bytes, SizeofResource(instance, found));
    const std::size_t count = area.size() / 2;
    const auto number = [area](std::size_t index) {
        return static_cast<int>(byte_order::little_endian::ReadClipped<2>(area, 2 * index));
    };
    if (count < 2) return places;
    places.push_back({0, 0, 0, number(0), number(1)});
    for (std::size_t at = 2; at + 5 <= count; at += 5) {
        places.push_back({number(at), number(at + 1), number(at + 2), number(at + 3), number(at + 4)});
    }
    return places;
}

std::wstring LoadText(HINSTANCE instance, int id) {
    const wchar_t* text = nullptr;
    // A zero buffer size gives a pointer into the resource itself.
    const int length = LoadStringW(instance, static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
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

Form1::Form1(HINSTANCE instance, Role role) : instance_(instance), role_(role), faultReporter_(ShowFaultBox) {}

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
    if (form == nullptr) return FALSE;
    // No fault may leave this frame: the system's frames below it cannot be
    // unwound through (the i686 DWARF unwinder stops there and the runtime
    // ends the program), so each is caught here and shown, whatever the
    // message that raised it.
    try {
        return form->Handle(message, wParam, lParam);
    } catch (...) {
        form->ReportCurrentFault();
        // TRUE for WM_INITDIALOG lets the dialog manager give the focus to
        // the first tab stop; any other message is left to its default.
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
}

INT_PTR Form1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            Initialise();
            // The focus is set through WM_NEXTDLGCTL, so the dialog manager
            // must not move it.
            return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_COMMAND1 && HIWORD(wParam) == BN_CLICKED) Command1_Click();
            // Enter comes as Command1's click (it is the default button);
            // Escape (IDCANCEL) does nothing, as in the Qt window.
            return TRUE;
        case kWmGetDpiScaledSize:
            if (const std::optional<SIZE> size = WindowSize(static_cast<UINT>(wParam))) {
                *reinterpret_cast<SIZE*>(lParam) = *size;
                // A dialog procedure returns a message's result through
                // DWLP_MSGRESULT: TRUE, the size was set.
                SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;  // no places: the system scales the size itself
        case kWmDpiChanged:
            OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window_);
            return TRUE;
        case WM_DESTROY:
            reportAnnouncer_.Detach();
            SetWindowLongPtrW(window_, DWLP_USER, 0);
            window_ = nullptr;
            // Only the program's own window ends its message loop: a test's
            // windows come and go within one loop.
            if (role_ == Role::MainWindow) PostQuitMessage(0);
            return TRUE;
        default:
            return FALSE;
    }
}

void Form1::Initialise() {
    dpi::TakeOverDialogScaling(window_);
    for (int id : {IDC_TEXT2, IDC_TEXT3, IDC_TEXT4, IDC_TEXT5}) {
        HWND box = Control(window_, id);
        // 0 lifts the edit control's default limit of 30000 characters to
        // the largest it takes.
        SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(box, LoadText(instance_, id).c_str());
    }
    places_ = LoadPlaces(instance_);
    const UINT dpi = dpi::WindowDpi(window_);
    SetFontFor(dpi);
    PlaceControls(dpi);
    icon_.Apply(window_, instance_, dpi);
    if (const std::optional<SIZE> size = WindowSize(dpi)) {
        SetWindowPos(window_, nullptr, 0, 0, size->cx, size->cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Command1 is the dialog's default button, as a dialog's one action is:
    // Enter in any box clicks it, and it keeps the default look while a box
    // has the focus (without this the default would be IDOK, which Form1
    // lacks, and Enter in a box would do nothing).
    SendMessageW(window_, DM_SETDEFID, IDC_COMMAND1, 0);
    // WM_NEXTDLGCTL, unlike SetFocus, also draws Command1 as the default.
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(window_, IDC_COMMAND1)), TRUE);
}

void Form1::OnDpiChanged(UINT dpi, const RECT& suggested) {
    SetFontFor(dpi);
    PlaceControls(dpi);
    icon_.Apply(window_, instance_, dpi);
    // The suggested place, with the size that holds the client area at the
    // new DPI: one move, and the client size is the placed one.
    const SIZE size =
        WindowSize(dpi).value_or(SIZE{suggested.right - suggested.left, suggested.bottom - suggested.top});
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::optional<SIZE> Form1::WindowSize(UINT dpi) const {
    for (const Place& place : places_) {
        if (place.control == 0) {
            return dpi::WindowSizeForClient(window_,
                                            SIZE{dpi::Scaled(place.width, dpi), dpi::Scaled(place.height, dpi)}, dpi);
        }
    }
    return std::nullopt;
}

void Form1::PlaceControls(UINT dpi) const {
    for (const Place& place : places_) {
        if (place.control == 0) continue;
        if (HWND control = GetDlgItem(window_, place.control)) {
            SetWindowPos(control, nullptr, dpi::Scaled(place.left, dpi), dpi::Scaled(place.top, dpi),
                         dpi::Scaled(place.width, dpi), dpi::Scaled(place.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
}

void Form1::SetFontFor(UINT dpi) {
    dpi::DialogFont font = dpi::DialogFontFor(window_, dpi);
    const bool ownFont = font.choice == dpi::DialogFontChoice::ANewFont;
    // No font of its own, now or before: the controls keep the template's.
    if (!ownFont && font_ == nullptr) return;
    const auto shown = ownFont ? font.font.get() : reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
    for (int id : kControls) SendMessageW(Control(window_, id), WM_SETFONT, reinterpret_cast<WPARAM>(shown), TRUE);
    // The old font is freed only now that no control holds it.
    font_ = std::move(font.font);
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
        throw std::runtime_error("Cannot set the caption of Label1 (" + win32_support::SystemErrorText(GetLastError()) +
                                 ")");
    }
}

void Form1::Command1_Click() {
    PingCommand::Run([this](PingCommand::OctetBox box) { return BoxText(box); },
                     [this](const std::u16string& caption) {
                         SetLabel(caption);
                         reportAnnouncer_.Announce(Control(window_, IDC_LABEL1));
                     });
}

void Form1::ReportCurrentFault() noexcept {
    // Called from a catch clause. Making the message may fail in turn (it
    // allocates); a reporter that fails must not take the program down.
    try {
        const std::wstring message = win32_support::WideFromUtf8(PingCommand::FaultText(std::current_exception()));
        if (faultReporter_) faultReporter_(window_ != nullptr && IsWindow(window_) ? window_ : nullptr, message);
    } catch (...) {
    }
}

namespace {

bool IsHeld(int key) { return GetKeyState(key) < 0; }

// A Return (or keypad Enter) the dialog manager must not see: one pressed
// with Ctrl or Shift held, which it would take as plain Return (Alt makes
// it a system key, which it leaves alone), or a repeat of a held one, which
// would ping again on every repeat. The dialog's default button takes a
// plain press of the key alone.
bool IsEnterToIgnore(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN) return false;
    constexpr LPARAM kWasDown = LPARAM{1} << 30;  // set on auto-repeats
    return (message.lParam & kWasDown) != 0 || IsHeld(VK_CONTROL) || IsHeld(VK_SHIFT) || IsHeld(VK_MENU);
}

}  // namespace

int RunMessageLoop(HWND window) {
    MSG message{};
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return 1;
        if (IsEnterToIgnore(message)) continue;
        if (IsWindow(window) && IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
