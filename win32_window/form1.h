// SPDX-License-Identifier: MIT
// The program's only window on Windows: a modeless dialog built from the
// IDD_FORM1 template in form1.rc. It places its controls at their pixel places
// scaled to the monitor's DPI, with the dialog font at that DPI, again at each
// DPI change (dpi.h), and runs the Ping command when Command1 is clicked, or
// Enter pressed anywhere in the window (Command1 is the dialog's default
// button). A fault raised while it handles any message is caught in its own
// dialog procedure and shown, so that no fault unwinds through the system's
// frames; the window goes on. It shows the program's icon (window_icon.h) and
// announces each report to screen readers (report_announcer.h).
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ping_command/ping_command.h"
#include "win32_support/owned_handle.h"
#include "win32_window/dpi.h"
#include "win32_window/report_announcer.h"
#include "win32_window/window_icon.h"

class Form1 {
public:
    // Shows a caught fault's message; the default is an error MessageBoxW.
    using FaultReporter = std::function<void(HWND owner, const std::wstring& message)>;

    // What closing the window ends.
    enum class Role {
        // The program's window: closing it ends the message loop, and so
        // the program.
        MainWindow,
        // Any other Form1 (a test's): closing it ends only the window.
        OtherWindow,
    };

    Form1(HINSTANCE instance, Role role);
    Form1(const Form1&) = delete;
    Form1& operator=(const Form1&) = delete;
    ~Form1();

    // Creates the window, hidden; gives nullptr when the system cannot.
    HWND Create();
    HWND Window() const { return window_; }

    void SetFaultReporter(FaultReporter reporter) { faultReporter_ = std::move(reporter); }

    // The Ping command (ping_command/) on this window's boxes and label.
    void Command1_Click();

    // A control's place in pixels at 96 DPI (IDR_FORM1_PLACES).
    struct Place {
        int control = 0;  // 0: the window's client area
        int left = 0;
        int top = 0;
        int width = 0;
        int height = 0;
    };

private:
    static INT_PTR CALLBACK DialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void Initialise();
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    // The window size that holds the placed client size at dpi; none when
    // the places resource lacks it.
    std::optional<SIZE> WindowSize(UINT dpi) const;
    void PlaceControls(UINT dpi) const;
    void SetFontFor(UINT dpi);
    void ReportCurrentFault() noexcept;

    std::u16string BoxText(PingCommand::OctetBox box) const;
    void SetLabel(const std::u16string& caption) const;

    HINSTANCE instance_;
    Role role_;
    HWND window_ = nullptr;
    FaultReporter faultReporter_;
    std::vector<Place> places_;
    OwnedFont font_;  // the controls' font when not the template's
    WindowIcon icon_;
    ReportAnnouncer reportAnnouncer_;
};

// The default fault reporter.
void ShowFaultBox(HWND owner, const std::wstring& message);

// Runs the window's message loop, with Tab and Shift+Tab through
// IsDialogMessageW, until WM_QUIT (the main window's closing posts it);
// gives the exit code. Return pings on a plain press only: not with Ctrl,
// Alt or Shift held, and once however long it is held.
int RunMessageLoop(HWND window);
