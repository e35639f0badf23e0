// SPDX-License-Identifier: MIT
// The Win32 Form1 with the fake platform layer: its controls, texts and
// places, tab order and focus, the click running the shared Ping command,
// and a fault shown by the window's own reporter while the window goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ip_status.h"
#include "tests/fakes/fake_platform.h"
#include "tests/windows/form1_fixture.h"
#include "win32_window/form1.h"
#include "win32_window/resource.h"

namespace {

using ::testing::ElementsAre;

using form1_test::TextOf;

// The window tests share one window (form1_fixture.h) and set it back to
// its initial state before each test.
class Window : public form1_test::SharedForm1 {
protected:
    void SetUp() override {
        SharedForm1::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const auto& [id, text] :
             {std::pair{IDC_TEXT2, L"192"}, std::pair{IDC_TEXT3, L"168"}, std::pair{IDC_TEXT4, L"1"},
              std::pair{IDC_TEXT5, L"1"}, std::pair{IDC_LABEL1, L""}}) {
            SetWindowTextW(Item(id), text);
        }
        SetForegroundWindow(window);
        SetFocus(Item(IDC_COMMAND1));
    }

    static void SetBox(int id, const wchar_t* text) { SetWindowTextW(Item(id), text); }

    // Tab as a user presses it: a key message through the dialog manager.
    static void PressTab() {
        MSG message{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
        IsDialogMessageW(window, &message);
    }
};

// The state right after creation, before any test has touched the window.
TEST(FreshWindow, StartsWithTheInitialTextsAndTheFocusOnTheButton) {
    Form1 form(GetModuleHandleW(nullptr), Form1::Role::OtherWindow);
    HWND window = form.Create();
    if (window == nullptr) {
        form1_test::SkipOrFailWithoutWindow();
        return;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    const auto item = [window](int id) { return GetDlgItem(window, id); };
    EXPECT_EQ(TextOf(window), L"Quorvale");
    EXPECT_EQ(TextOf(item(IDC_COMMAND1)), L"Ping");
    EXPECT_EQ(TextOf(item(IDC_TEXT2)), L"192");
    EXPECT_EQ(TextOf(item(IDC_TEXT3)), L"168");
    EXPECT_EQ(TextOf(item(IDC_TEXT4)), L"1");
    EXPECT_EQ(TextOf(item(IDC_TEXT5)), L"1");
    EXPECT_EQ(TextOf(item(IDC_LABEL1)), L"");
    EXPECT_EQ(GetFocus(), item(IDC_COMMAND1));
    // Focus moved the dialog's way (WM_NEXTDLGCTL) also makes the button
    // the default one, drawn so and pressed by Enter.
    EXPECT_TRUE(SendMessageW(item(IDC_COMMAND1), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
}

// Closing the program's window ends its message loop (WM_QUIT), and so the
// program; closing any other Form1 ends only that window.
TEST(ClosedWindow, EndsTheMessageLoopOnlyAsTheProgramsWindow) {
    struct RoleCase {
        const char* name;
        Form1::Role role;
        bool endsTheLoop;
    };
    for (const RoleCase& row : {RoleCase{"the program's window", Form1::Role::MainWindow, true},
                                RoleCase{"another window", Form1::Role::OtherWindow, false}}) {
        SCOPED_TRACE(row.name);
        MSG message{};
        while (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        Form1 form(GetModuleHandleW(nullptr), row.role);
        HWND window = form.Create();
        if (window == nullptr) {
            form1_test::SkipOrFailWithoutWindow();
            return;
        }
        SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, row.endsTheLoop);
    }
}

struct Place {
    const char* name;
    int id;
    RECT rect;  // client pixels at 96 DPI: left, top, right, bottom
};

TEST_F(Window, ControlsSitAtTheirPixelPlaces) {
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 269);
    EXPECT_EQ(client.bottom, 78);
    for (const Place& place :
         {Place{"Command1", IDC_COMMAND1, {8, 8, 65, 25}}, Place{"Text2", IDC_TEXT2, {72, 8, 105, 27}},
          Place{"Text3", IDC_TEXT3, {104, 8, 137, 27}}, Place{"Text4", IDC_TEXT4, {136, 8, 169, 27}},
          Place{"Text5", IDC_TEXT5, {168, 8, 201, 27}}, Place{"Label1", IDC_LABEL1, {8, 32, 257, 89}}}) {
        SCOPED_TRACE(place.name);
        RECT rect{};
        GetWindowRect(Item(place.id), &rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, place.rect.left);
        EXPECT_EQ(rect.top, place.rect.top);
        EXPECT_EQ(rect.right, place.rect.right);
        EXPECT_EQ(rect.bottom, place.rect.bottom);
    }
}

TEST_F(Window, TabVisitsTheBoxesInOrderAndReturnsToTheButton) {
    std::vector<HWND> visited;
    for (int i = 0; i < 5; ++i) {
        PressTab();
        visited.push_back(GetFocus());
    }
    EXPECT_THAT(visited,
                ElementsAre(Item(IDC_TEXT2), Item(IDC_TEXT3), Item(IDC_TEXT4), Item(IDC_TEXT5), Item(IDC_COMMAND1)));
}

// The controls as a tool that walks the dialog's children sees them: in
// creation order, which is also the order of the dialog template. Such
// tools take the static texts in this order, so the report must come after
// the boxes' hidden name labels; each label stays right before its box,
// where the system takes the box's accessible name from.
TEST_F(Window, ChildrenComeInTheOrderOfTheScreenWithTheReportLast) {
    std::vector<std::wstring> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr && children.size() < 20;
         child = GetWindow(child, GW_HWNDNEXT)) {
        switch (GetDlgCtrlID(child)) {
            case IDC_COMMAND1:
                children.emplace_back(L"Command1");
                break;
            case IDC_LABEL1:
                children.emplace_back(L"Label1");
                break;
            case IDC_TEXT2:
            case IDC_TEXT3:
            case IDC_TEXT4:
            case IDC_TEXT5:
                children.push_back(L"Text" + std::to_wstring(GetDlgCtrlID(child) - IDC_TEXT2 + 2));
                break;
            default:
                children.push_back(L"label " + TextOf(child));
        }
    }
    EXPECT_THAT(children, ElementsAre(L"Command1", L"label First octet", L"Text2", L"label Second octet", L"Text3",
                                      L"label Third octet", L"Text4", L"label Fourth octet", L"Text5", L"Label1"));
}

TEST_F(Window, BoxesHaveNoLengthLimit) {
    const std::wstring longText(40000, L'7');
    SetBox(IDC_TEXT3, longText.c_str());
    EXPECT_EQ(GetWindowTextLengthW(Item(IDC_TEXT3)), 40000);
}

TEST_F(Window, AClickShowsTheSharedReport) {
    fake_platform::script().replyRoundTrip = 12;
    Click();
    EXPECT_EQ(TextOf(Item(IDC_LABEL1)), L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 12 ms");
    EXPECT_EQ(fake_platform::record().openStartups, 0);

    SetBox(IDC_TEXT2, L"255");
    SetBox(IDC_TEXT3, L"255");
    SetBox(IDC_TEXT4, L"255");
    SetBox(IDC_TEXT5, L"255");
    Click();
    EXPECT_EQ(TextOf(Item(IDC_LABEL1)), L"Reply from 255.255.255.255\r\nStatus Unknown Response\r\nTime = 0 ms");
    EXPECT_EQ(TextOf(Item(IDC_TEXT2)), L"255") << "typed text is never changed";
    EXPECT_TRUE(faults.empty());
}

TEST_F(Window, NoSocketsLeavesTheLabel) {
    Click();
    const std::wstring first = TextOf(Item(IDC_LABEL1));
    fake_platform::script().startupResult = 10091;
    fake_platform::script().replyRoundTrip = 99;
    Click();
    EXPECT_EQ(TextOf(Item(IDC_LABEL1)), first);
}

TEST_F(Window, AFaultIsReportedAndTheWindowGoesOn) {
    fake_platform::script().before = [](const std::string& routine) {
        if (routine == "IcmpSendEcho") throw std::runtime_error("Cannot find the routine IcmpSendEcho in icmp.dll");
    };
    Click();
    ASSERT_THAT(faults, ElementsAre(L"Cannot find the routine IcmpSendEcho in icmp.dll"));
    EXPECT_EQ(faultOwners.at(0), window);
    EXPECT_EQ(TextOf(Item(IDC_LABEL1)), L"");
    EXPECT_EQ(fake_platform::record().openStartups, 1) << "no clean-up for the abandoned run";

    fake_platform::script().before = nullptr;
    Click();
    EXPECT_EQ(TextOf(Item(IDC_LABEL1)), L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 0 ms");
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(Window, AnUnknownFaultIsReportedToo) {
    fake_platform::script().before = [](const std::string& routine) {
        if (routine == "inet_addr") throw 42;
    };
    Click();
    EXPECT_THAT(faults, ElementsAre(L"An unknown error interrupted the last action."));
}

}  // namespace
