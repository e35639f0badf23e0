// SPDX-License-Identifier: MIT
// The Win32 Form1's fault box with the window's default reporter: a fault
// raised while the window initialises, or in a click, shows a message box
// owned by Form1, with the error icon and the fault's message in any
// language, and the window goes on. A second thread of the test finds the box among the
// process's windows, reads it and presses OK, since the box holds the
// window's thread in its own modal loop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/fakes/fake_platform.h"
#include "tests/support/dpi_routines_override.h"
#include "tests/support/system_error_override.h"
#include "tests/windows/form1_fixture.h"
#include "win32_window/dpi.h"
#include "win32_window/form1.h"
#include "win32_window/resource.h"
#include "win32_window/window_messages.h"

namespace {

using form1_test::TextOf;

// A fault text's bytes: UTF-8, as the program writes every fault text.
std::string Bytes(std::u8string_view text) { return {text.begin(), text.end()}; }

struct SeenBox {
    bool found = false;
    HWND owner = nullptr;
    HICON icon = nullptr;
    std::wstring caption;
    std::wstring text;
};

// A shown top-level dialog of this process that is not a Form1: a message
// box.
BOOL CALLBACK KeepIfMessageBox(HWND candidate, LPARAM result) {
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    std::array<wchar_t, 16> kind{};
    GetClassNameW(candidate, kind.data(), static_cast<int>(kind.size()));
    if (process != GetCurrentProcessId() || std::wstring(kind.data()) != L"#32770" ||
        GetDlgItem(candidate, IDC_COMMAND1) != nullptr || !IsWindowVisible(candidate)) {
        return TRUE;
    }
    *reinterpret_cast<HWND*>(result) = candidate;
    return FALSE;
}

HWND FindMessageBox() {
    HWND found = nullptr;
    EnumWindows(KeepIfMessageBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

SeenBox ReadBox(HWND box) {
    SeenBox seen{true, GetWindow(box, GW_OWNER), nullptr, TextOf(box), {}};
    // The icon static is 0x14 in Windows' message box; Wine's has another
    // identifier, so the static of the icon style is taken where 0x14 is
    // none.
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        std::array<wchar_t, 16> kind{};
        GetClassNameW(child, kind.data(), static_cast<int>(kind.size()));
        if (_wcsicmp(kind.data(), L"Static") != 0) continue;
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        if ((style & SS_TYPEMASK) == SS_ICON && (seen.icon == nullptr || GetDlgCtrlID(child) == 0x14)) {
            seen.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        } else if ((style & SS_TYPEMASK) != SS_ICON && seen.text.empty()) {
            seen.text = TextOf(child);
        }
    }
    return seen;
}

// Waits up to ten seconds for the box, reads it and presses its OK.
std::future<SeenBox> WatchForFaultBox() {
    return std::async(std::launch::async, [] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (HWND box = FindMessageBox()) {
                SeenBox seen = ReadBox(box);
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return SeenBox{};
    });
}

UINT WINAPI DpiThatFails(HWND) { throw std::runtime_error("No DPI for Form1 (test)"); }

dpi::Routines WithADpiThatFails() {
    dpi::Routines routines = dpi::SystemRoutines();
    routines.getDpiForWindow = DpiThatFails;
    return routines;
}

class FaultBox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!form1_test::HasDisplay()) {
            form1_test::SkipOrFailWithoutWindow();
            return;
        }
        fake_platform::Reset();
    }

    void TearDown() override { fake_platform::Reset(); }

    static void ExpectTheErrorBox(const SeenBox& seen, HWND owner, const std::wstring& message) {
        ASSERT_TRUE(seen.found) << "no message box owned by a window came up";
        EXPECT_EQ(seen.owner, owner);
        EXPECT_EQ(seen.caption, L"Quorvale");
        EXPECT_EQ(seen.text, message);
        ASSERT_NE(seen.icon, nullptr) << "the box shows no icon";
        EXPECT_EQ(seen.icon, LoadIconW(nullptr, IDI_ERROR));
        EXPECT_NE(seen.icon, LoadIconW(nullptr, IDI_WARNING));
    }

    // A click as the button reports it, which needs no place on the screen:
    // a window whose start was cut short has not placed its controls.
    static void ExpectAClickReports(HWND window) {
        HWND button = GetDlgItem(window, IDC_COMMAND1);
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_COMMAND1, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        EXPECT_EQ(TextOf(GetDlgItem(window, IDC_LABEL1)), L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 0 ms");
    }
};

TEST_F(FaultBox, AFaultWhileTheWindowStartsIsShownAndTheWindowGoesOn) {
    Form1 form(GetModuleHandleW(nullptr), Form1::Role::OtherWindow);
    HWND window = nullptr;
    SeenBox seen;
    {
        const test_support::ScopedDpiRoutines failingDpi(WithADpiThatFails());
        std::future<SeenBox> watcher = WatchForFaultBox();
        window = form.Create();
        seen = watcher.get();
    }

    ASSERT_NE(window, nullptr);
    ExpectTheErrorBox(seen, window, L"No DPI for Form1 (test)");
    ShowWindow(window, SW_SHOWNORMAL);
    ExpectAClickReports(window);
}

BOOL WINAPI FrameThatFails(RECT*, DWORD, BOOL, DWORD, UINT) { throw std::runtime_error("No frame for Form1 (test)"); }

// The window as Per-Monitor v2 sees it, where the frame routine at the
// window's DPI is the one asked (Wine itself runs the program as v1).
HANDLE WINAPI PerMonitorV2Context(HWND) { return kDpiContextPerMonitorAwareV2; }
BOOL WINAPI SameContext(HANDLE first, HANDLE second) { return first == second; }

dpi::Routines WithAFrameThatFails() {
    dpi::Routines routines = dpi::SystemRoutines();
    routines.getWindowDpiAwarenessContext = PerMonitorV2Context;
    routines.areDpiAwarenessContextsEqual = SameContext;
    routines.adjustWindowRectExForDpi = FrameThatFails;
    return routines;
}

// A fault in each later message Form1 handles, one after the other in one
// window: each shows the box, and the window still answers a click.
TEST_F(FaultBox, AFaultInAnyMessageIsShownOwnedByTheWindowAndTheWindowGoesOn) {
    Form1 form(GetModuleHandleW(nullptr), Form1::Role::OtherWindow);
    HWND window = form.Create();
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    HWND button = GetDlgItem(window, IDC_COMMAND1);

    struct Row {
        const char* name;
        void (*arm)();  // the fake platform's faults, if any
        dpi::Routines routines;
        void (*trigger)(HWND window, HWND button);
        const wchar_t* message;
    };
    const Row rows[] = {
        {"a click whose probe raises",
         [] {
             fake_platform::script().before = [](const std::string& routine) {
                 if (routine == "IcmpSendEcho") {
                     throw std::runtime_error("Cannot find the routine IcmpSendEcho in icmp.dll");
                 }
             };
         },
         dpi::SystemRoutines(), [](HWND, HWND button) { SendMessageW(button, BM_CLICK, 0, 0); },
         L"Cannot find the routine IcmpSendEcho in icmp.dll"},
        {"a click whose probe raises a fault in Russian",
         [] {
             fake_platform::script().before = [](const std::string& routine) {
                 if (routine == "IcmpSendEcho") {
                     throw std::runtime_error(Bytes(u8"Не удаётся найти процедуру IcmpSendEcho в icmp.dll"));
                 }
             };
         },
         dpi::SystemRoutines(), [](HWND, HWND button) { SendMessageW(button, BM_CLICK, 0, 0); },
         L"Не удаётся найти процедуру IcmpSendEcho в icmp.dll"},
        {"a click that raises something else than an exception",
         [] {
             fake_platform::script().before = [](const std::string& routine) {
                 if (routine == "inet_addr") throw 42;
             };
         },
         dpi::SystemRoutines(), [](HWND, HWND button) { SendMessageW(button, BM_CLICK, 0, 0); },
         L"An unknown error interrupted the last action."},
        {"WM_GETDPISCALEDSIZE", nullptr, WithAFrameThatFails(),
         [](HWND window, HWND) {
             SIZE size{};
             SendMessageW(window, kWmGetDpiScaledSize, 144, reinterpret_cast<LPARAM>(&size));
         },
         L"No frame for Form1 (test)"},
        {"WM_DPICHANGED", nullptr, WithAFrameThatFails(),
         [](HWND window, HWND) {
             RECT suggested{10, 10, 500, 200};
             SendMessageW(window, kWmDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
         },
         L"No frame for Form1 (test)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        {
            const test_support::ScopedDpiRoutines scoped(row.routines);
            if (row.arm != nullptr) row.arm();
            std::future<SeenBox> watcher = WatchForFaultBox();
            row.trigger(window, button);
            ExpectTheErrorBox(watcher.get(), window, row.message);
        }
        fake_platform::Reset();
        ExpectAClickReports(window);
        SetWindowTextW(GetDlgItem(window, IDC_LABEL1), L"");
    }
}

// Label1 refusing its new caption (a WM_SETTEXT that fails with
// ERROR_OUTOFMEMORY) on a Russian system: the box gives the fault and the
// system's Russian words for the error, from its FormatMessageW to the box.
WNDPROC labelProcedure = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the subclassed one

LRESULT CALLBACK RefusingLabel(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        SetLastError(ERROR_OUTOFMEMORY);
        return FALSE;
    }
    return CallWindowProcW(labelProcedure, label, message, wParam, lParam);
}

DWORD WINAPI RussianFormatMessageW(DWORD, const void*, DWORD message, DWORD, wchar_t* buffer, DWORD size, va_list*) {
    const std::wstring_view words = message == ERROR_OUTOFMEMORY
                                        ? std::wstring_view(L"Недостаточно памяти для завершения операции.\r\n")
                                        : std::wstring_view(L"Другая ошибка.\r\n");
    if (size <= words.size()) return 0;
    words.copy(buffer, words.size());
    buffer[words.size()] = L'\0';
    return static_cast<DWORD>(words.size());
}

TEST_F(FaultBox, ALabelThatRefusesItsCaptionIsShownInTheSystemsWords) {
    Form1 form(GetModuleHandleW(nullptr), Form1::Role::OtherWindow);
    HWND window = form.Create();
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    HWND label = GetDlgItem(window, IDC_LABEL1);
    labelProcedure =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RefusingLabel)));
    {
        const test_support::ScopedSystemErrorRoutines russian({RussianFormatMessageW});
        std::future<SeenBox> watcher = WatchForFaultBox();
        SendMessageW(GetDlgItem(window, IDC_COMMAND1), BM_CLICK, 0, 0);
        ExpectTheErrorBox(watcher.get(), window,
                          L"Cannot set the caption of Label1 (error 14: Недостаточно памяти для завершения операции.)");
    }
    SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(labelProcedure));
    ExpectAClickReports(window);
}

}  // namespace
