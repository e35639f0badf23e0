// SPDX-License-Identifier: MIT
// What the Win32 Form1 tests share: one Form1 for a whole suite, with the
// fake platform layer and a reporter that records each fault; the rule for
// a test that gets no window; and reading a window's text.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "win32_window/form1.h"

namespace form1_test {

// The window's text (a control's caption, a box's content).
std::wstring TextOf(HWND window);

// Whether Wine has a display to draw windows on.
bool HasDisplay();

// For a test whose window could not be created: skipped without a display
// (tests/windows/with-x-server gives one), failed with one or under CI
// (test_support::SkipsAreFailures). Returns from the caller's view only:
// the caller returns after it.
void SkipOrFailWithoutWindow();

// One Form1 for the suite, created and shown before its first test: Wine
// waits up to two seconds for X to withdraw a destroyed window when no
// window manager runs. Each test starts with the fake platform reset and
// no faults recorded.
class SharedForm1 : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Skips or fails (SkipOrFailWithoutWindow) when there is no window; a
    // derived SetUp returns when IsSkipped() or HasFatalFailure() after it.
    void SetUp() override;

    static HWND Item(int id) { return GetDlgItem(window, id); }
    // A click on Ping as the button reports it.
    static void Click();

    static inline Form1* form = nullptr;
    static inline HWND window = nullptr;
    // The faults the window's reporter was given, and the windows owning them.
    static inline std::vector<std::wstring> faults;
    static inline std::vector<HWND> faultOwners;
};

}  // namespace form1_test
