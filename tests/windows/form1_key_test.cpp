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

    static INPUT KeyInput(WORD key, DWORD flags) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, 0));  // MAPVK_VK_TO_VSC
        input.ki.dwFlags = flags;
        return input;
    }

    static void Send(std::vector<INPUT> inputs) {
        ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
    }

    // One press and release of key, with modifier (when not 0) held down
    // around it.
    static void Press(WORD key, DWORD flags = 0, WORD modifier = 0) {
        std::vector<INPUT> inputs;
        if (modifier != 0) inputs.push_back(KeyInput(modifier, 0));
        inputs.push_back(KeyInput(key, flags));
        inputs.push_back(KeyInput(key, flags | KEYEVENTF_KEYUP));
        if (modifier != 0) inputs.push_back(KeyInput(modifier, KEYEVENTF_KEYUP));
        Send(inputs);
    }

    // A key held down: the press, repeats presses as the keyboard's
    // auto-repeat sends them (the key is down already), then the release.
    static void Hold(WORD key, DWORD flags, int repeats) {
        std::vector<INPUT> inputs(static_cast<std::size_t>(repeats) + 1, KeyInput(key, flags));
        inputs.push_back(KeyInput(key, flags | KEYEVENTF_KEYUP));
        Send(inputs);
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
    WORD modifier = 0;  // held around the key, 0 for none
};

// A dialog's default button answers Enter wherever the focus is, unless the
// focus is on another button: Ping is Form1's only button and its default,
// so Return and the keypad's Enter ping from the button and from each box.
// Space presses the focused button alone; Escape, with no Cancel button,
// does nothing; nor does Return or Enter with Ctrl, Shift or Alt held.
constexpr std::array<KeyCase, 15> kKeyCases{{
    {"Return on Ping", 0, VK_RETURN, 0, 1},
    {"keypad Enter on Ping", 0, VK_RETURN, KEYEVENTF_EXTENDEDKEY, 1},
    {"Space on Ping", 0, VK_SPACE, 0, 1},
    {"Return in the first box", 1, VK_RETURN, 0, 1},
    {"keypad Enter in the fourth box", 4, VK_RETURN, KEYEVENTF_EXTENDEDKEY, 1},
    {"Escape on Ping", 0, VK_ESCAPE, 0, 0},
    {"Escape in the first box", 1, VK_ESCAPE, 0, 0},
    {"Ctrl+Return on Ping", 0, VK_RETURN, 0, 0, VK_CONTROL},
    {"Shift+Return on Ping", 0, VK_RETURN, 0, 0, VK_SHIFT},
    {"Alt+Return on Ping", 0, VK_RETURN, 0, 0, VK_MENU},
    {"Ctrl+keypad Enter on Ping", 0, VK_RETURN, KEYEVENTF_EXTENDEDKEY, 0, VK_CONTROL},
    {"Ctrl+Return in the first box", 1, VK_RETURN, 0, 0, VK_CONTROL},
    {"Shift+Return in the second box", 2, VK_RETURN, 0, 0, VK_SHIFT},
    {"Alt+Return in the third box", 3, VK_RETURN, 0, 0, VK_MENU},
    {"Shift+keypad Enter in the fourth box", 4, VK_RETURN, KEYEVENTF_EXTENDEDKEY, 0, VK_SHIFT},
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

        Press(row.key, row.flags, row.modifier);
        RunLoopAWhile();
        EXPECT_EQ(Reports(), row.reportsPerPress);
        Press(row.key, row.flags, row.modifier);
        RunLoopAWhile();
        EXPECT_EQ(Reports(), 2 * row.reportsPerPress);
        if (row.reportsPerPress > 0) {
            EXPECT_EQ(TextOf(Item(IDC_LABEL1)), L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 0 ms");
        }
    }
    EXPECT_TRUE(faults.empty());
}

// A held Return or Enter pings once, however many repeats the keyboard
// sends before it is let go.
TEST_F(KeyPresses, AHeldEnterPingsOnce) {
    for (const KeyCase& row :
         {KeyCase{"Return held on Ping", 0, VK_RETURN, 0, 1},
          KeyCase{"keypad Enter held in the second box", 2, VK_RETURN, KEYEVENTF_EXTENDEDKEY, 1}}) {
        SCOPED_TRACE(row.name);
        fake_platform::Reset();
        SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(IDC_COMMAND1)), TRUE);
        for (int tab = 0; tab < row.tabs; ++tab) Press(VK_TAB);
        RunLoopAWhile();
        Hold(row.key, row.flags, 5);
        RunLoopAWhile();
        EXPECT_EQ(Reports(), row.reportsPerPress);
    }
    EXPECT_TRUE(faults.empty());
}

}  // namespace
