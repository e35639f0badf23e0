// SPDX-License-Identifier: MIT
// Form1 as a screen reader and the taskbar meet it, with the fake platform
// layer: an MSAA client (AccessibleObjectFromWindow, get_accName,
// get_accRole) reads the octet boxes' names and the report; a WinEvent hook
// sees the live-region event after each report, and an in-context one reads
// the report at the moment the event is raised; the window carries the
// program's icon at its DPI's sizes. Run under Wine, which honours MSAA's
// label rule for edit controls but has no accessibility property service,
// so the live region's LiveSetting cannot be read back here.
#include <gtest/gtest.h>

#include <windows.h>
// windows.h first: oleacc.h relies on its types.
#include <oleacc.h>

#include <array>
#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"
#include "tests/windows/form1_fixture.h"
#include "win32_window/form1.h"
#include "win32_window/resource.h"
#include "win32_window/window_icon.h"
#include "win32_window/window_messages.h"

namespace {

struct Accessible {
    std::wstring name;
    long role = 0;
    HRESULT found = E_FAIL;
};

// What an MSAA client reads of a window's client object.
Accessible ReadAccessible(HWND window) {
    Accessible read;
    IAccessible* object = nullptr;
    read.found = AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                            reinterpret_cast<void**>(&object));
    if (FAILED(read.found) || object == nullptr) return read;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
        read.name.assign(name, SysStringLen(name));
        SysFreeString(name);
    }
    VARIANT role{};
    if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) read.role = role.lVal;
    object->Release();
    return read;
}

struct WinEvent {
    HWND window;
    LONG object;
    LONG child;
    std::wstring name;  // the window's accessible name when the event came (in context)
};

std::vector<WinEvent> liveRegionEvents;

void CALLBACK RecordWinEvent(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    liveRegionEvents.push_back({window, object, child, {}});
}

// Events seen by an in-context hook, which runs inside NotifyWinEvent
// itself: what it reads is the window as it was when the event was raised.
std::vector<WinEvent> eventsInContext;

void CALLBACK RecordWinEventInContext(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    eventsInContext.push_back({window, object, child, ReadAccessible(window).name});
}

// Out-of-context WinEvents reach the hooking thread through its message queue.
void DeliverPendingEvents() {
    MSG message{};
    for (int round = 0; round < 5; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

SIZE IconSize(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return {0, 0};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

HICON WindowIconOf(HWND window, WPARAM which) {
    return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
}

// One window for the suite (form1_fixture.h), made with COM started, as a
// screen reader's client finds it.
class Form1Accessibility : public form1_test::SharedForm1 {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        SharedForm1::SetUpTestSuite();
        hook = SetWinEventHook(kEventObjectLiveRegionChanged, kEventObjectLiveRegionChanged, nullptr, RecordWinEvent,
                               GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    }

    static void TearDownTestSuite() {
        if (hook != nullptr) UnhookWinEvent(hook);
        SharedForm1::TearDownTestSuite();
        CoUninitialize();
    }

    void SetUp() override {
        SharedForm1::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(hook, nullptr) << "SetWinEventHook failed";
        DeliverPendingEvents();
        liveRegionEvents.clear();
    }

    void TearDown() override { EXPECT_TRUE(faults.empty()) << "a fault was shown"; }

    static void Click() {
        SharedForm1::Click();
        DeliverPendingEvents();
    }

    static inline HWINEVENTHOOK hook = nullptr;
};

struct NamedBox {
    const char* box;
    int id;
    const wchar_t* name;
};

constexpr std::array<NamedBox, 4> kNamedBoxes{{{"Text2", IDC_TEXT2, L"First octet"},
                                               {"Text3", IDC_TEXT3, L"Second octet"},
                                               {"Text4", IDC_TEXT4, L"Third octet"},
                                               {"Text5", IDC_TEXT5, L"Fourth octet"}}};

TEST_F(Form1Accessibility, EachBoxIsAnEditableTextNamedForItsOctet) {
    for (const NamedBox& box : kNamedBoxes) {
        SCOPED_TRACE(box.box);
        const Accessible read = ReadAccessible(Item(box.id));
        ASSERT_HRESULT_SUCCEEDED(read.found);
        EXPECT_EQ(read.name, box.name);
        EXPECT_EQ(read.role, ROLE_SYSTEM_TEXT);
    }
}

TEST_F(Form1Accessibility, TheNamingLabelsAreNeverShownNorFocused) {
    for (const NamedBox& box : kNamedBoxes) {
        SCOPED_TRACE(box.box);
        HWND label = GetWindow(Item(box.id), GW_HWNDPREV);
        ASSERT_NE(label, nullptr);
        std::array<wchar_t, 32> kind{};
        GetClassNameW(label, kind.data(), static_cast<int>(kind.size()));
        EXPECT_EQ(CompareStringOrdinal(kind.data(), -1, L"Static", -1, TRUE), CSTR_EQUAL);
        EXPECT_FALSE(IsWindowVisible(label));
        EXPECT_EQ(GetWindowLongPtrW(label, GWL_STYLE) & WS_TABSTOP, 0);
    }
}

TEST_F(Form1Accessibility, EachReportRaisesOneLiveRegionEventOnTheLabel) {
    fake_platform::script().replyRoundTrip = 7;
    Click();
    ASSERT_EQ(liveRegionEvents.size(), 1U);
    EXPECT_EQ(liveRegionEvents[0].window, Item(IDC_LABEL1));
    EXPECT_EQ(liveRegionEvents[0].object, OBJID_CLIENT);
    EXPECT_EQ(liveRegionEvents[0].child, CHILDID_SELF);
    // What a screen reader reads when the event comes: the new report.
    EXPECT_EQ(ReadAccessible(Item(IDC_LABEL1)).name, L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 7 ms");

    Click();
    EXPECT_EQ(liveRegionEvents.size(), 2U) << "every report is announced, not only the first";
}

// A screen reader reads the label when the event comes, so the event must
// come only once the new report is in the label: raised before, it would
// read the last report (or nothing, the first time).
TEST_F(Form1Accessibility, TheEventIsRaisedOnlyOnceTheNewReportIsInTheLabel) {
    eventsInContext.clear();
    HWINEVENTHOOK inContext =
        SetWinEventHook(kEventObjectLiveRegionChanged, kEventObjectLiveRegionChanged, GetModuleHandleW(nullptr),
                        RecordWinEventInContext, GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_INCONTEXT);
    ASSERT_NE(inContext, nullptr) << "SetWinEventHook failed";
    for (const int roundTrip : {7, 8}) {
        fake_platform::script().replyRoundTrip = roundTrip;
        // No message is handled after the click: the hook can only have
        // been called while the click raised the event.
        SendMessageW(Item(IDC_COMMAND1), BM_CLICK, 0, 0);
    }
    UnhookWinEvent(inContext);
    ASSERT_EQ(eventsInContext.size(), 2U) << "the in-context hook was not called as each event was raised";
    EXPECT_EQ(eventsInContext[0].name, L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 7 ms");
    EXPECT_EQ(eventsInContext[1].name, L"Reply from 192.168.1.1\r\nStatus Success!\r\nTime = 8 ms");
}

TEST_F(Form1Accessibility, AClickThatLeavesTheLabelAnnouncesNothing) {
    fake_platform::script().startupResult = 10091;  // WSASYSNOTREADY: the label stays
    Click();
    EXPECT_TRUE(liveRegionEvents.empty());
}

TEST_F(Form1Accessibility, TheWindowCarriesTheProgramIconAtItsDpiSizes) {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    const LONG big = MulDiv(32, dpi, 96);
    const LONG small = MulDiv(16, dpi, 96);
    const SIZE bigSize = IconSize(WindowIconOf(window, ICON_BIG));
    const SIZE smallSize = IconSize(WindowIconOf(window, ICON_SMALL));
    EXPECT_EQ(bigSize.cx, big);
    EXPECT_EQ(bigSize.cy, big);
    EXPECT_EQ(smallSize.cx, small);
    EXPECT_EQ(smallSize.cy, small);
}

// WindowIcon on a window of its own: a DPI change gives new sizes and frees
// the icons it replaced.
TEST_F(Form1Accessibility, ANewDpiReplacesTheIconsAndFreesTheOldOnes) {
    WindowIcon icon;
    HWND other =
        CreateWindowExW(0, L"STATIC", L"icon test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    icon.Apply(other, GetModuleHandleW(nullptr), 96);
    HICON firstBig = WindowIconOf(other, ICON_BIG);
    ASSERT_EQ(IconSize(firstBig).cx, 32);

    icon.Apply(other, GetModuleHandleW(nullptr), 192);
    EXPECT_EQ(IconSize(WindowIconOf(other, ICON_BIG)).cx, 64);
    EXPECT_EQ(IconSize(WindowIconOf(other, ICON_SMALL)).cx, 32);
    ICONINFO info{};
    EXPECT_FALSE(GetIconInfo(firstBig, &info)) << "the 96 DPI icon was not destroyed";
    DestroyWindow(other);
}

}  // namespace
