// SPDX-License-Identifier: MIT
// The Win32 Form1 at a DPI: the DPI each way of asking gives, the client size
// and the controls' places scaled to it, the dialog font at it, nothing
// clipped and no control over another beyond the boxes' one-pixel overlap;
// and a DPI change (sent by hand: Wine sends none), which ends at the placed
// size in one move, with the font made anew for it and the old one freed,
// and the window's icons reloaded at the new DPI's sizes, which come from
// the system's metrics for that DPI or, without them, are scaled.
//
// tests/windows/run-at-dpi runs it in a prefix of each DPI (Wine takes the
// DPI from the registry's LogPixels) and names that DPI in
// QUORVALE_EXPECTED_DPI; without it the window's own DPI is taken.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "ping_command/ping_command.h"
#include "platform/ip_status.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/dpi_routines_override.h"
#include "tests/windows/form1_fixture.h"
#include "win32_window/dpi.h"
#include "win32_window/form1.h"
#include "win32_window/resource.h"
#include "win32_window/window_icon.h"
#include "win32_window/window_messages.h"

namespace {

struct ControlPlace {
    const char* name;
    int id;
    RECT rect;  // client pixels at 96 DPI: left, top, right, bottom
};

// Form1's layout at 96 DPI, written out: a test that computed it from the
// places resource would move with it.
constexpr std::array<ControlPlace, 6> kPlacesAt96{{{"Command1", IDC_COMMAND1, {8, 8, 65, 25}},
                                                   {"Text2", IDC_TEXT2, {72, 8, 105, 27}},
                                                   {"Text3", IDC_TEXT3, {104, 8, 137, 27}},
                                                   {"Text4", IDC_TEXT4, {136, 8, 169, 27}},
                                                   {"Text5", IDC_TEXT5, {168, 8, 201, 27}},
                                                   {"Label1", IDC_LABEL1, {8, 32, 257, 89}}}};

struct AtDpi {
    UINT dpi;
    SIZE client;
    int fontHeight;  // lfHeight of an 8-point font
};

constexpr std::array<AtDpi, 3> kAtDpi{{{96, {269, 78}, -11}, {144, {404, 117}, -16}, {192, {538, 156}, -21}}};

const AtDpi* FindAtDpi(UINT dpi) {
    for (const AtDpi& row : kAtDpi) {
        if (row.dpi == dpi) return &row;
    }
    return nullptr;
}

int Scale(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), 96); }

RECT ScaledRect(const RECT& rect, UINT dpi) {
    // Form1 scales the left edge and the width, not the right edge.
    const int left = Scale(rect.left, dpi);
    const int top = Scale(rect.top, dpi);
    return RECT{left, top, left + Scale(rect.right - rect.left, dpi), top + Scale(rect.bottom - rect.top, dpi)};
}

std::string Describe(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " " + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

// The width of a window's icon of that kind (ICON_BIG, ICON_SMALL).
LONG IconWidthOf(HWND window, WPARAM kind) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return bitmap.bmWidth;
}

LOGFONTW FontOf(HWND window) {
    LOGFONTW font{};
    const auto handle = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (handle != nullptr) GetObjectW(handle, sizeof font, &font);
    return font;
}

// GetDpiForMonitor of a monitor at 120 DPI, for the effective DPI
// (MDT_EFFECTIVE_DPI, 0) alone.
HRESULT WINAPI MonitorAt120Dpi(HMONITOR monitor, int kind, UINT* dpiX, UINT* dpiY) {
    if (monitor == nullptr || kind != 0) return E_INVALIDARG;
    *dpiX = 120;
    *dpiY = 120;
    return S_OK;
}

// Stand-ins for the routines that give and compare the awareness contexts of
// Windows 10 (window_messages.h): a window's context
// is taken to be contextOfTheWindow, and two contexts are equal when they
// are the same pseudo handle (the real routine also maps a window's own
// handle to them).
HANDLE contextOfTheWindow = nullptr;
HANDLE WINAPI GivenContext(HWND) { return contextOfTheWindow; }
BOOL WINAPI SameContext(HANDLE first, HANDLE second) { return first == second; }

// An AdjustWindowRectExForDpi whose frame is 1 px per 4 DPI on each side,
// unlike any frame the system draws, so that its use shows in the size.
int framesForDpi = 0;
BOOL WINAPI FrameOfAQuarterOfTheDpi(RECT* rect, DWORD, BOOL, DWORD, UINT dpi) {
    ++framesForDpi;
    InflateRect(rect, static_cast<int>(dpi / 4), static_cast<int>(dpi / 4));
    return TRUE;
}

// The tests share one window (form1_fixture.h).
class DpiWindow : public form1_test::SharedForm1 {
protected:
    void SetUp() override {
        SharedForm1::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const char* expected = std::getenv("QUORVALE_EXPECTED_DPI");
        rowDpi = expected != nullptr ? static_cast<UINT>(std::atoi(expected)) : dpi::WindowDpi(window);
        row = FindAtDpi(rowDpi);
        ASSERT_NE(row, nullptr) << "no figures for " << rowDpi << " DPI";
    }

    void TearDown() override { EXPECT_TRUE(faults.empty()) << "a fault was shown"; }

    static RECT PlaceOf(int id) {
        RECT rect{};
        GetWindowRect(Item(id), &rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    static RECT ClientRect() {
        RECT client{};
        GetClientRect(window, &client);
        return client;
    }

    static RECT WindowRect() {
        RECT rect{};
        GetWindowRect(window, &rect);
        return rect;
    }

    static void ExpectPlacesAt(UINT dpi) {
        for (const ControlPlace& place : kPlacesAt96) {
            SCOPED_TRACE(place.name);
            EXPECT_EQ(Describe(PlaceOf(place.id)), Describe(ScaledRect(place.rect, dpi)));
        }
    }

    static void ExpectFontHeight(int height) {
        for (const ControlPlace& place : kPlacesAt96) {
            SCOPED_TRACE(place.name);
            EXPECT_EQ(FontOf(Item(place.id)).lfHeight, height);
        }
    }

    // The width of the window's icon of that kind (ICON_BIG, ICON_SMALL).
    static LONG IconWidth(WPARAM kind) { return IconWidthOf(window, kind); }

    // The DPI change Windows sends when the window moves to a monitor of
    // another DPI: first the size asked for, then the change itself with a
    // rectangle built from that answer.
    static SIZE AskScaledSize(UINT dpi) {
        SIZE size{1, 1};
        EXPECT_TRUE(SendMessageW(window, kWmGetDpiScaledSize, dpi, reinterpret_cast<LPARAM>(&size)))
            << "WM_GETDPISCALEDSIZE was not answered";
        return size;
    }

    static void ChangeDpi(UINT dpi, RECT suggested) {
        SendMessageW(window, kWmDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    }

    UINT rowDpi = 0;
    const AtDpi* row = nullptr;
};

TEST_F(DpiWindow, EveryWayOfAskingGivesTheDpi) {
    struct Way {
        const char* name;
        bool withWindowRoutine;
        bool withMonitorRoutine;
    };
    for (const Way& way : {Way{"GetDpiForWindow (Windows 10 1607)", true, true},
                           Way{"GetDpiForMonitor from shcore.dll (Windows 8.1)", false, true},
                           Way{"the system DPI (Windows 7)", false, false}}) {
        SCOPED_TRACE(way.name);
        dpi::Routines standIns = dpi::SystemRoutines();
        if (!way.withWindowRoutine) standIns.getDpiForWindow = nullptr;
        if (!way.withMonitorRoutine) standIns.getDpiForMonitor = nullptr;
        const test_support::ScopedDpiRoutines scoped(standIns);
        EXPECT_EQ(dpi::WindowDpi(window), rowDpi);
    }
    // Windows 8.1 with a monitor at another DPI than the system's: the
    // monitor's effective DPI counts.
    {
        dpi::Routines standIns = dpi::SystemRoutines();
        standIns.getDpiForWindow = nullptr;
        standIns.getDpiForMonitor = MonitorAt120Dpi;
        const test_support::ScopedDpiRoutines scoped(standIns);
        EXPECT_EQ(dpi::WindowDpi(window), 120u);
    }
    EXPECT_EQ(dpi::WindowDpi(window), rowDpi) << "the stand-ins outlived their scope";

    // Under Wine the system DPI is every monitor's, so the 8.1 way is seen
    // apart from the fallback only by asking it directly: shcore.dll bound
    // from the system folder, asked for the monitor's effective DPI.
    UINT dpiX = 0;
    UINT dpiY = 0;
    const auto getDpiForMonitor = dpi::SystemRoutines().getDpiForMonitor;
    ASSERT_NE(getDpiForMonitor, nullptr);
    EXPECT_EQ(getDpiForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), 0, &dpiX, &dpiY), S_OK);
    EXPECT_EQ(dpiX, rowDpi);
}

TEST_F(DpiWindow, ClientSizeAndPlacesAreScaled) {
    const RECT client = ClientRect();
    EXPECT_EQ(client.right, row->client.cx);
    EXPECT_EQ(client.bottom, row->client.cy);
    ExpectPlacesAt(rowDpi);
    ExpectFontHeight(row->fontHeight);
}

TEST_F(DpiWindow, NothingIsClippedAndNothingOverlapsBeyondTheBoxEdges) {
    // The longest report there is, in the label as a click would put it.
    const std::u16string report =
        PingCommand::ReportText(u"255.255.255.255", platform::ip_status::kDestProtocolUnreachable, 1000);
    const std::wstring longest(report.begin(), report.end());
    SetWindowTextW(Item(IDC_LABEL1), longest.c_str());
    for (int box : {IDC_TEXT2, IDC_TEXT3, IDC_TEXT4, IDC_TEXT5}) SetWindowTextW(Item(box), L"255");

    const RECT client = ClientRect();
    HDC context = GetDC(window);
    ASSERT_NE(context, nullptr);
    for (const ControlPlace& place : kPlacesAt96) {
        SCOPED_TRACE(place.name);
        HWND control = Item(place.id);
        const RECT rect = PlaceOf(place.id);
        // What of the control the client area shows.
        const RECT shown{rect.left, rect.top, std::min(rect.right, client.right), std::min(rect.bottom, client.bottom)};
        EXPECT_GE(rect.left, 0);
        EXPECT_GE(rect.top, 0);
        EXPECT_LE(rect.right, client.right);

        std::array<wchar_t, 256> text{};
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
        HGDIOBJ before = SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
        RECT needed{0, 0, 0, 0};
        DrawTextW(context, text.data(), -1, &needed, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
        SelectObject(context, before);

        RECT room = shown;  // the room the control draws its text in
        if (place.id != IDC_LABEL1) {
            // An edit control's formatting rectangle; a button's text sits
            // inside its edge.
            RECT inside{};
            if (place.id == IDC_COMMAND1) {
                GetClientRect(control, &inside);
                InflateRect(&inside, -Scale(3, rowDpi), -Scale(2, rowDpi));
            } else {
                SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inside));
            }
            room = RECT{0, 0, inside.right - inside.left, inside.bottom - inside.top};
            EXPECT_LE(rect.bottom, client.bottom);
        }
        EXPECT_LE(needed.right - needed.left, room.right - room.left) << "text too wide";
        EXPECT_LE(needed.bottom - needed.top, room.bottom - room.top) << "text too tall";
    }
    ReleaseDC(window, context);

    // Each pair of controls: apart, but for neighbouring boxes, which share
    // their borders' one pixel (scaled) on purpose.
    const auto neighbours = [](int a, int b) {
        const int low = std::min(a, b);
        const int high = std::max(a, b);
        return low >= IDC_TEXT2 && high <= IDC_TEXT5 && high - low == 1;
    };
    for (std::size_t first = 0; first < kPlacesAt96.size(); ++first) {
        for (std::size_t second = first + 1; second < kPlacesAt96.size(); ++second) {
            SCOPED_TRACE(std::string(kPlacesAt96[first].name) + " and " + kPlacesAt96[second].name);
            const RECT a = PlaceOf(kPlacesAt96[first].id);
            const RECT b = PlaceOf(kPlacesAt96[second].id);
            RECT common{};
            if (!IntersectRect(&common, &a, &b)) continue;
            ASSERT_TRUE(neighbours(kPlacesAt96[first].id, kPlacesAt96[second].id)) << Describe(common);
            EXPECT_LE(common.right - common.left, Scale(1, rowDpi));
            EXPECT_EQ(common.bottom - common.top, a.bottom - a.top);
        }
    }
}

TEST_F(DpiWindow, TheScaledSizeAnsweredIsTheWindowsOwnSizeAtItsDpi) {
    const SIZE size = AskScaledSize(rowDpi);
    const RECT rect = WindowRect();
    EXPECT_EQ(size.cx, rect.right - rect.left);
    EXPECT_EQ(size.cy, rect.bottom - rect.top);
}

TEST_F(DpiWindow, ADpiChangeEndsAtThePlacedSizeInOneMoveAndBack) {
    const RECT start = WindowRect();
    const HFONT templateFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    HFONT previousOwnFont = nullptr;
    for (const AtDpi& target : kAtDpi) {
        if (target.dpi == rowDpi) continue;
        SCOPED_TRACE(std::to_string(target.dpi) + " DPI");
        const SIZE size = AskScaledSize(target.dpi);
        // Wine's frame is that of its one DPI, so the frame at another DPI
        // is only seen through the answered size; the size itself must grow
        // and shrink with the DPI.
        EXPECT_EQ(target.dpi > rowDpi, size.cx > start.right - start.left);
        // A suggestion of another size than the one answered: the window
        // takes its place, and keeps the size that holds its client area.
        ChangeDpi(target.dpi, RECT{40, 50, 40 + size.cx + 9, 50 + size.cy + 9});
        const RECT moved = WindowRect();
        EXPECT_EQ(Describe(moved), Describe(RECT{40, 50, 40 + size.cx, 50 + size.cy}));
        ExpectPlacesAt(target.dpi);
        ExpectFontHeight(target.fontHeight);
        const auto ownFont = reinterpret_cast<HFONT>(SendMessageW(Item(IDC_COMMAND1), WM_GETFONT, 0, 0));
        EXPECT_NE(ownFont, templateFont);
        if (previousOwnFont != nullptr) {
            EXPECT_EQ(GetObjectType(previousOwnFont), 0u) << "the old font was kept";
        }
        previousOwnFont = ownFont;
    }
    ChangeDpi(rowDpi, start);
    EXPECT_EQ(Describe(WindowRect()), Describe(start));
    ExpectPlacesAt(rowDpi);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Item(IDC_TEXT2), WM_GETFONT, 0, 0)), templateFont);
    EXPECT_EQ(GetObjectType(previousOwnFont), 0u) << "the last own font was kept";
    EXPECT_EQ(ClientRect().right, row->client.cx);
}

TEST_F(DpiWindow, ADpiChangeReloadsTheWindowIconsAtTheNewSizes) {
    const RECT start = WindowRect();
    const auto expectIconsAt = [](UINT dpi) {
        // The caption's small icon and Alt+Tab's large one, 16 and 32 px at
        // 96 DPI; read back from the icons the window holds.
        EXPECT_EQ(IconWidth(ICON_SMALL), Scale(16, dpi));
        EXPECT_EQ(IconWidth(ICON_BIG), Scale(32, dpi));
    };
    expectIconsAt(rowDpi);
    for (const AtDpi& target : kAtDpi) {
        if (target.dpi == rowDpi) continue;
        SCOPED_TRACE(std::to_string(target.dpi) + " DPI");
        const SIZE size = AskScaledSize(target.dpi);
        ChangeDpi(target.dpi, RECT{start.left, start.top, start.left + size.cx, start.top + size.cy});
        expectIconsAt(target.dpi);
    }
    ChangeDpi(rowDpi, start);
    expectIconsAt(rowDpi);
}

// GetSystemMetricsForDpi of a system whose icons are 20 and 40 px at every
// DPI, sizes no real system gives, so that its use shows in the icons.
int WINAPI IconsOf20And40Px(int metric, UINT) { return metric == SM_CXSMICON ? 20 : 40; }
// One that has no answer for the metric.
int WINAPI NoMetric(int, UINT) { return 0; }

// The icon sizes come from the system's answer for the DPI where it has
// one; without the routine (before Windows 10 1607), or without an answer,
// they are the 96 DPI sizes scaled.
TEST_F(DpiWindow, IconSizesComeFromTheSystemsMetricsForTheDpiOrAreScaled) {
    struct IconCase {
        const char* name;
        int(WINAPI* getSystemMetricsForDpi)(int, UINT);
        bool scaled;  // the 96 DPI sizes scaled, rather than 20 and 40 px
    };
    const std::array<IconCase, 3> cases{{
        {"GetSystemMetricsForDpi answers (Windows 10 1607 and later)", IconsOf20And40Px, false},
        {"no GetSystemMetricsForDpi (before Windows 10 1607)", nullptr, true},
        {"GetSystemMetricsForDpi has no answer", NoMetric, true},
    }};
    HWND other =
        CreateWindowExW(0, L"STATIC", L"icon test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    for (const IconCase& iconCase : cases) {
        dpi::Routines standIns = dpi::SystemRoutines();
        standIns.getSystemMetricsForDpi = iconCase.getSystemMetricsForDpi;
        const test_support::ScopedDpiRoutines scoped(standIns);
        for (const AtDpi& target : kAtDpi) {
            SCOPED_TRACE(std::string(iconCase.name) + " at " + std::to_string(target.dpi) + " DPI");
            WindowIcon icon;
            icon.Apply(other, GetModuleHandleW(nullptr), target.dpi);
            EXPECT_EQ(IconWidthOf(other, ICON_SMALL), iconCase.scaled ? Scale(16, target.dpi) : 20);
            EXPECT_EQ(IconWidthOf(other, ICON_BIG), iconCase.scaled ? Scale(32, target.dpi) : 40);
        }
    }
    DestroyWindow(other);
}

// Only Per-Monitor v2 scales the frame with the window's DPI. Windows 10
// 1607 knows no v2 and runs the program as Per-Monitor v1 (the manifest's
// second choice), whose frame keeps the system DPI's metrics while the
// client area follows the monitor: there the DPI-aware frame routine would
// give a frame the window does not have, so the system metrics count.
// Wine 8 knows no v2 either and runs the program as v1, so the contexts
// come from stand-ins here.
TEST_F(DpiWindow, TheFrameIsScaledWithTheDpiOnlyUnderPerMonitorV2) {
    struct FrameCase {
        const char* name;
        HANDLE context;
        bool withContextRoutines;
        dpi::FrameScaling scaling;
    };
    const std::array<FrameCase, 5> cases{{
        {"Per-Monitor v2 (Windows 10 1703 and later)", kDpiContextPerMonitorAwareV2, true,
         dpi::FrameScaling::AtTheWindowDpi},
        {"Per-Monitor v1 (Windows 10 1607)", kDpiContextPerMonitorAware, true, dpi::FrameScaling::AtTheSystemDpi},
        {"System aware (a compatibility override)", kDpiContextSystemAware, true, dpi::FrameScaling::AtTheSystemDpi},
        {"no context for the window", nullptr, true, dpi::FrameScaling::AtTheSystemDpi},
        {"no context routines (before Windows 10 1607)", kDpiContextPerMonitorAwareV2, false,
         dpi::FrameScaling::AtTheSystemDpi},
    }};
    constexpr SIZE kClient{100, 50};
    constexpr UINT kOtherDpi = 240;
    RECT systemFrame{0, 0, kClient.cx, kClient.cy};
    AdjustWindowRectEx(&systemFrame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    const SIZE withSystemFrame{systemFrame.right - systemFrame.left, systemFrame.bottom - systemFrame.top};
    const SIZE withScaledFrame{kClient.cx + kOtherDpi / 2, kClient.cy + kOtherDpi / 2};
    for (const FrameCase& row : cases) {
        SCOPED_TRACE(row.name);
        dpi::Routines standIns = dpi::SystemRoutines();
        standIns.adjustWindowRectExForDpi = FrameOfAQuarterOfTheDpi;
        standIns.getWindowDpiAwarenessContext = row.withContextRoutines ? GivenContext : nullptr;
        standIns.areDpiAwarenessContextsEqual = row.withContextRoutines ? SameContext : nullptr;
        const test_support::ScopedDpiRoutines scoped(standIns);
        contextOfTheWindow = row.context;
        EXPECT_EQ(dpi::FrameScalingOf(window), row.scaling);
        const SIZE size = dpi::WindowSizeForClient(window, kClient, kOtherDpi);
        const SIZE wanted = row.scaling == dpi::FrameScaling::AtTheWindowDpi ? withScaledFrame : withSystemFrame;
        EXPECT_EQ(size.cx, wanted.cx);
        EXPECT_EQ(size.cy, wanted.cy);
    }
}

TEST_F(DpiWindow, WithoutTheDpiAwareFrameRoutineTheSystemFrameHoldsTheClientSize) {
    // Windows before 10 1607: the frame is the system DPI's, Wine's own.
    dpi::Routines standIns = dpi::SystemRoutines();
    standIns.adjustWindowRectExForDpi = nullptr;
    const test_support::ScopedDpiRoutines scoped(standIns);
    const RECT start = WindowRect();
    for (const AtDpi& target : kAtDpi) {
        SCOPED_TRACE(std::to_string(target.dpi) + " DPI");
        const SIZE size = AskScaledSize(target.dpi);
        ChangeDpi(target.dpi, RECT{start.left, start.top, start.left + size.cx, start.top + size.cy});
        const RECT client = ClientRect();
        EXPECT_EQ(client.right, target.client.cx);
        EXPECT_EQ(client.bottom, target.client.cy);
    }
    ChangeDpi(rowDpi, start);
    EXPECT_EQ(ClientRect().right, row->client.cx);
}

}  // namespace
