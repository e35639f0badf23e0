// SPDX-License-Identifier: MIT
// The Win32 Form1 driven by the keyboard, with the fake platform layer: real
// key presses (SendInput) through the program's own message loop, which
// Enter, Space and Escape each do on the Ping button and in the boxes.
//
// SendInput gives its keys to the foreground window of Wine's desktop, which
// any other window on that desktop can take: CTest runs this test alone
// (RUN_SERIAL in CMakeLists.txt).
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"
#include "tests/windows/form1_fixture.h"
#include "win32_window/form1.h"
#include "win32_window/resource.h"

namespace {

using form1_test::TextOf;

void CALLBACK EndLoop(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    PostQuitMessage(0);
}

// Key presses as the keyboard gives them: SendInput queues them as input
// to the window with the focus, and the program's own message loop
// (RunMessageLoop) takes them, until a timer ends it once they are handled.
class KeyPresses : public form1_test::SharedForm1 {
protected:
    void SetUp() override {
        SharedForm1::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The keys go to the window with the focus in the foreground one.
        SetForegroundWindow(window);
    }

    static void Press(WORD key, DWORD flags = 0) {
        std::array<INPUT, 2> inputs{};
        for (INPUT& input : inputs) {
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, 0));  // MAPVK_VK_TO_VSC
            input.ki.dwFlags = flags;
        }
        inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    }

    // Runs the window's message loop until the queued input is handled: the
    // timer's message comes only when no input is left.
    static void RunLoopAWhile() {
        ASSERT_NE(SetTimer(nullptr, 0, 300, EndLoop), 0U);
        RunMessageLoop(window);
    }

    static std::size_t Reports() { return fake_platform::record().sendEchoCalls.size(); }
};

struct KeyCase {
    const char* name;
    int tabs;  // Tab presses from Command1 before the key: 1 is Text2
    WORD key;
    DWORD flags;
    std::size_t reportsPerPress;
};

// A dialog's default button answers Enter wherever the focus is, unless the
// focus is on another button: Ping is Form1's only button and its default,
// so Return and the keypad's Enter ping from the button and from each box.
// Space presses the focused button alone; Escape, with no Cancel button,
// does nothing.
constexpr std::array<KeyCase, 7> kKeyCases{{
    {"Return on Ping", 0, VK_RETURN, 0, 1},
    {"keypad Enter on Ping", 0, VK_RETURN, KEYEVENTF_EXTENDEDKEY, 1},
    {"Space on Ping", 0, VK_SPACE, 0, 1},
    {"Return in the first box", 1, VK_RETURN, 0, 1},
    {"keypad Enter in the fourth box", 4, VK_RETURN, KEYEVENTF_EXTENDEDKEY, 1},
    {"Escape on Ping", 0, VK_ESCAPE, 0, 0},
    {"Escape in the first box", 1, VK_ESCAPE, 0, 0},
}};

TEST_F(KeyPresses, EnterPingsOncePerPressFromTheButtonAndTheBoxes) {
    for (const KeyCase& row : kKeyCases) {
        SCOPED_TRACE(row.name);
        fake_platform::Reset();
        SetWindowTextW(Item(IDC_LABEL1), L"");
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_COMMAND1)), TRUE);
        for (int tab = 0; tab < row.tabs; ++tab) Press(VK_TAB);
        RunLoopAWhile();
        ASSERT_EQ(GetFocus(), row.tabs == 0 ? Item(IDC_COMMAND1) : Item(IDC_TEXT2 + row.tabs - 1))
            << "the Tab presses did not reach the window";
        // The default button keeps its look while a box has the focus.
        EXPECT_TRUE(SendMessageW(Item(IDC_COMMAND1), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);

        Press(row.key, row.flags);
        RunLoopAWhile();
        EXPECT_EQ(Reports(), row.reportsPerPress);
        Press(row.key, row.flags);
        RunLoopAWhile();
        EXPECT_EQ(Reports(), 2 * row.reportsPerPress);
        if (row.reportsPerPress > 0) {
            EXPECT_EQ(TextOf(Item(IDC_LABEL1)), L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 0 ms");
        }
    }
    EXPECT_TRUE(faults.empty());
}

}  // namespace
