// SPDX-License-Identifier: MIT
#include "tests/windows/form1_fixture.h"

#include <array>
#include <cstdlib>

#include "tests/fakes/fake_platform.h"
#include "tests/support/skip.h"
#include "win32_window/resource.h"

namespace form1_test {

// Keeps one shown Form1 alive for a suite and gives its tests clean fault lists. When creation
// gave no window, each test's SetUp skips or fails instead.
std::wstring TextOf(HWND window) {
    std::array<wchar_t, 512> text{};
    const LRESULT length = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    // WM_GETTEXT counts without the terminating null, so longer text is cut to 511 characters.
    return {text.data(), static_cast<std::size_t>(length)};
}

bool HasDisplay() { return std::getenv("DISPLAY") != nullptr; }

void SkipOrFailWithoutWindow() {
    // Wine draws windows through X: without a display there is none.
    if (!HasDisplay() && !test_support::SkipsAreFailures()) {
        // GTEST_SKIP returns from here, so FAIL is reached only with a display or when skips count
        // as failures.
        GTEST_SKIP() << "no DISPLAY for Wine's windows (tests/windows/with-x-server gives one)";
    }
    FAIL() << "Form1 could not be created" << (HasDisplay() ? "" : " (no DISPLAY)");
}

void SharedForm1::SetUpTestSuite() {
    form = new Form1(GetModuleHandleW(nullptr), Form1::Role::OtherWindow);
    form->SetFaultReporter([](HWND owner, const std::wstring& message) {
        faultOwners.push_back(owner);
        faults.push_back(message);
    });
    window = form->Create();
    if (window != nullptr) ShowWindow(window, SW_SHOWNORMAL);
}

void SharedForm1::TearDownTestSuite() {
    delete form;
    form = nullptr;
    window = nullptr;
}

void SharedForm1::SetUp() {
    if (window == nullptr) {
        SkipOrFailWithoutWindow();
        return;
    }
    fake_platform::Reset();
    faults.clear();
    faultOwners.clear();
}

// SendMessageW returns after the click is handled, so a test can check the label and faults at
// once.
void SharedForm1::Click() { SendMessageW(Item(IDC_COMMAND1), BM_CLICK, 0, 0); }

}  // namespace form1_test
