// SPDX-License-Identifier: MIT
// DPI for Form1: the DPI of the monitor a window is on, the window size that
// holds a client size at a DPI (with the frame the window has there: that
// DPI's under Per-Monitor v2, the system DPI's otherwise), the dialog font at a
// DPI, and handing the dialog manager's own DPI scaling over to Form1.
//
// The routines that only later Windows versions have are bound at run time
// through the platform layer's binder for optional routines: those of
// user32 (loaded in every GUI program) among the loaded libraries,
// GetDpiForMonitor from shcore.dll in the system folder only. Where a
// routine is missing the older way is taken: the system DPI and its frame
// and icon sizes.
//
// It places nothing and keeps no state of its own besides the routine table.
#pragma once

#include <windows.h>

#include "win32_support/owned_handle.h"

namespace dpi {

constexpr UINT kDefaultDpi = 96;

// Pixels at 96 DPI scaled to dpi, rounded to the nearest pixel.
int Scaled(int pixels, UINT dpi);

// The routines that exist only in some Windows versions: nullptr where the
// system lacks them. Every function here calls them through the table in
// use, which holds the system's own unless a test has replaced it
// (tests/support/dpi_routines_override.h) to take the older way or to make
// one step fail; the product never replaces it.
struct Routines {
    // user32, Windows 10 1607 and later. A DPI awareness context
    // (DPI_AWARENESS_CONTEXT, which the headers give only to programs built
    // for Windows 10) is a HANDLE.
    UINT(WINAPI* getDpiForWindow)(HWND window) = nullptr;
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT* rect, DWORD style, BOOL menu, DWORD extendedStyle, UINT dpi) = nullptr;
    HANDLE(WINAPI* getWindowDpiAwarenessContext)(HWND window) = nullptr;
    BOOL(WINAPI* areDpiAwarenessContextsEqual)(HANDLE first, HANDLE second) = nullptr;
    int(WINAPI* getSystemMetricsForDpi)(int metric, UINT dpi) = nullptr;
    // user32, Windows 10 1703 and later.
    BOOL(WINAPI* setDialogDpiChangeBehavior)(HWND dialog, int mask, int values) = nullptr;
    BOOL(WINAPI* setDialogControlDpiChangeBehavior)(HWND control, int mask, int values) = nullptr;
    // shcore, Windows 8.1 and later. Bound only when first called, since
    // Windows 10 needs it never: the entry at start binds and then calls it.
    HRESULT(WINAPI* getDpiForMonitor)(HMONITOR monitor, int kind, UINT* dpiX, UINT* dpiY) = nullptr;
};

// The system's own routines, bound at the first use.
const Routines& SystemRoutines();

// The routines every function here calls: the system's, or a test's table.
const Routines& CurrentRoutines();

namespace detail {
// Puts table in use (nullptr: the system's routines again) and gives the
// one it replaced. Tests only, through test_support::ScopedDpiRoutines.
const Routines* ReplaceRoutines(const Routines* table);
}  // namespace detail

// The window's DPI: per window on Windows 10 1607 and later, per monitor on
// 8.1, the system's before.
UINT WindowDpi(HWND window);

// How the system sizes a window's frame (caption, borders) at a DPI.
enum class FrameScaling {
    // Per-Monitor v2 (Windows 10 1703 and later): the frame is scaled with
    // the client area to the window's DPI.
    AtTheWindowDpi,
    // Every other awareness: the frame keeps the system DPI's metrics. So
    // does Per-Monitor v1, which Windows 10 1607 and 8.1 run the program as
    // (its manifest asks for v2 first, which they do not know): there the
    // client area follows the monitor's DPI, the frame does not.
    AtTheSystemDpi,
};

// The size in pixels of a system metric that scales with the DPI (an icon
// size such as SM_CXICON or SM_CXSMICON) at dpi: the system's answer for
// that DPI from Windows 10 1607 on; before it, the size at 96 DPI scaled,
// since GetSystemMetrics gives the system DPI's size, not the window's
// monitor's.
int SystemMetricAt(int metric, UINT dpi);

// The frame scaling of window, from its DPI awareness context: with the
// window's DPI only where the context is Per-Monitor v2.
FrameScaling FrameScalingOf(HWND window);

// The outer size of window whose client area is client at dpi, with the
// frame the system gives the window there (FrameScalingOf).
SIZE WindowSizeForClient(HWND window, SIZE client, UINT dpi);

// Turns off the dialog manager's own answers to WM_GETDPISCALEDSIZE and
// WM_DPICHANGED, and its font and place updates of each control: Form1
// places its controls by pixels and sets their font itself.
void TakeOverDialogScaling(HWND dialog);

// The point size of the dialog font in form1.rc.
constexpr int kDialogFontPoints = 8;

// Which font the dialog's controls take at a DPI.
enum class DialogFontChoice {
    // The template's own font, which already has the size for the DPI.
    TheTemplates,
    // A new font of the template's face at the DPI's size.
    ANewFont,
    // The template's font, although the DPI wants another size: the system
    // could not make the new one.
    TheTemplatesSinceCreateFontFailed,
};

struct DialogFont {
    DialogFontChoice choice = DialogFontChoice::TheTemplates;
    OwnedFont font;  // the new font, only for ANewFont
};

// The dialog's own font (from its template) at dpi.
DialogFont DialogFontFor(HWND dialog, UINT dpi);

// The character height in pixels (LOGFONT's lfHeight, negative) of a
// dialog font at dpi.
int DialogFontHeight(UINT dpi);

}  // namespace dpi
