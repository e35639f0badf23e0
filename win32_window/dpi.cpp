// SPDX-License-Identifier: MIT
#include "win32_window/dpi.h"

#include <utility>

#include "win32_support/routine_binding.h"
#include "win32_window/window_messages.h"

namespace dpi {
namespace {

// The documented values of SetDialogDpiChangeBehavior's and
// SetDialogControlDpiChangeBehavior's flags (winuser.h of Windows 10 1703).
constexpr int kDialogDisableAll = 0x1;
constexpr int kControlDisableFontUpdate = 0x1;
constexpr int kControlDisableRelayout = 0x2;
// MDT_EFFECTIVE_DPI: the DPI the user's scale setting gives the monitor.
constexpr int kEffectiveDpi = 0;

using win32_support::BindOptional;
using win32_support::OptionalRoutineSource;

// user32 is a KnownDLL and already loaded in a GUI program, so looking a
// routine up in it loads nothing and cannot be planted.
template <typename Routine>
Routine User32Routine(const char* name) noexcept {
    return BindOptional<Routine>(L"user32.dll", name, OptionalRoutineSource::LoadedLibrary);
}

using GetDpiForMonitorRoutine = decltype(Routines::getDpiForMonitor);

HRESULT WINAPI GetDpiForMonitorOnFirstUse(HMONITOR monitor, int kind, UINT* dpiX, UINT* dpiY) {
    // Missing on Windows 7 and 8: no shcore.dll or no such routine.
    static const auto routine =
        BindOptional<GetDpiForMonitorRoutine>(L"shcore.dll", "GetDpiForMonitor", OptionalRoutineSource::SystemFolder);
    return routine != nullptr ? routine(monitor, kind, dpiX, dpiY) : E_NOTIMPL;
}

Routines BindRoutines() {
    Routines routines;
    routines.getDpiForWindow = User32Routine<decltype(routines.getDpiForWindow)>("GetDpiForWindow");
    routines.adjustWindowRectExForDpi =
        User32Routine<decltype(routines.adjustWindowRectExForDpi)>("AdjustWindowRectExForDpi");
    routines.getWindowDpiAwarenessContext =
        User32Routine<decltype(routines.getWindowDpiAwarenessContext)>("GetWindowDpiAwarenessContext");
    routines.areDpiAwarenessContextsEqual =
        User32Routine<decltype(routines.areDpiAwarenessContextsEqual)>("AreDpiAwarenessContextsEqual");
    routines.getSystemMetricsForDpi =
        User32Routine<decltype(routines.getSystemMetricsForDpi)>("GetSystemMetricsForDpi");
    routines.setDialogDpiChangeBehavior =
        User32Routine<decltype(routines.setDialogDpiChangeBehavior)>("SetDialogDpiChangeBehavior");
    routines.setDialogControlDpiChangeBehavior =
        User32Routine<decltype(routines.setDialogControlDpiChangeBehavior)>("SetDialogControlDpiChangeBehavior");
    routines.getDpiForMonitor = GetDpiForMonitorOnFirstUse;
    return routines;
}

UINT SystemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

// A test's table, or none. Run state by design: a test swaps it in and out
// through detail::ReplaceRoutines.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
const Routines* standInRoutines = nullptr;

}  // namespace

int Scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDefaultDpi)); }

const Routines& SystemRoutines() {
    static const Routines routines = BindRoutines();
    return routines;
}

const Routines& CurrentRoutines() { return standInRoutines != nullptr ? *standInRoutines : SystemRoutines(); }

namespace detail {
const Routines* ReplaceRoutines(const Routines* table) { return std::exchange(standInRoutines, table); }
}  // namespace detail

int SystemMetricAt(int metric, UINT dpi) {
    if (const auto routine = CurrentRoutines().getSystemMetricsForDpi) {
        if (const int size = routine(metric, dpi); size > 0) return size;
    }
    const int atDefaultDpi = metric == SM_CXSMICON || metric == SM_CYSMICON ? 16 : 32;
    return Scaled(atDefaultDpi, dpi);
}

UINT WindowDpi(HWND window) {
    const Routines& routines = CurrentRoutines();
    if (routines.getDpiForWindow != nullptr) {
        if (const UINT dpi = routines.getDpiForWindow(window); dpi != 0) return dpi;
    }
    if (routines.getDpiForMonitor != nullptr) {
        UINT dpiX = 0;
        UINT dpiY = 0;
        HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        if (monitor != nullptr && routines.getDpiForMonitor(monitor, kEffectiveDpi, &dpiX, &dpiY) == S_OK &&
            dpiX != 0) {
            return dpiX;
        }
    }
    return SystemDpi();
}

FrameScaling FrameScalingOf(HWND window) {
    const Routines& routines = CurrentRoutines();
    // Without the routines the system is older than Windows 10 1607 and
    // knows no Per-Monitor v2.
    if (routines.getWindowDpiAwarenessContext == nullptr || routines.areDpiAwarenessContextsEqual == nullptr) {
        return FrameScaling::AtTheSystemDpi;
    }
    HANDLE context = routines.getWindowDpiAwarenessContext(window);
    // Windows 10 1607 knows no v2 context and tells it equal to none.
    return context != nullptr && routines.areDpiAwarenessContextsEqual(context, kDpiContextPerMonitorAwareV2)
               ? FrameScaling::AtTheWindowDpi
               : FrameScaling::AtTheSystemDpi;
}

SIZE WindowSizeForClient(HWND window, SIZE client, UINT dpi) {
    RECT frame{0, 0, client.cx, client.cy};
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    const auto adjustForDpi = CurrentRoutines().adjustWindowRectExForDpi;
    // A frame at the system DPI has the metrics AdjustWindowRectEx gives;
    // so does one at any DPI where the DPI-aware routine is missing, since
    // such systems give a window's frame no other DPI.
    if (FrameScalingOf(window) == FrameScaling::AtTheSystemDpi || adjustForDpi == nullptr ||
        !adjustForDpi(&frame, style, FALSE, extendedStyle, dpi)) {
        frame = RECT{0, 0, client.cx, client.cy};
        AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    }
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void TakeOverDialogScaling(HWND dialog) {
    const Routines& routines = CurrentRoutines();
    if (routines.setDialogDpiChangeBehavior != nullptr) {
        routines.setDialogDpiChangeBehavior(dialog, kDialogDisableAll, kDialogDisableAll);
    }
    if (routines.setDialogControlDpiChangeBehavior == nullptr) return;
    constexpr int kControlFlags = kControlDisableFontUpdate | kControlDisableRelayout;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        routines.setDialogControlDpiChangeBehavior(control, kControlFlags, kControlFlags);
    }
}

int DialogFontHeight(UINT dpi) { return -MulDiv(kDialogFontPoints, static_cast<int>(dpi), 72); }

DialogFont DialogFontFor(HWND dialog, UINT dpi) {
    LOGFONTW font{};
    const auto templateFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (templateFont == nullptr || GetObjectW(templateFont, sizeof font, &font) != sizeof font) {
        // The face the dialog manager gives a DS_SHELLFONT template.
        font = LOGFONTW{};
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        constexpr wchar_t kFace[] = L"MS Shell Dlg 2";
        static_assert(sizeof kFace <= sizeof font.lfFaceName);
        for (std::size_t at = 0; at < sizeof kFace / sizeof kFace[0]; ++at) font.lfFaceName[at] = kFace[at];
    } else if (font.lfHeight == DialogFontHeight(dpi)) {
        return {DialogFontChoice::TheTemplates, nullptr};
    }
    font.lfHeight = DialogFontHeight(dpi);
    font.lfWidth = 0;
    OwnedFont made(CreateFontIndirectW(&font));
    if (made == nullptr) return {DialogFontChoice::TheTemplatesSinceCreateFontFailed, nullptr};
    return {DialogFontChoice::ANewFont, std::move(made)};
}

}  // namespace dpi
