// SPDX-License-Identifier: MIT
// Window messages, WinEvents and DPI awareness contexts of later Windows
// versions than the one the program is built for (Windows 7, WINVER
// 0x0601), whose names the headers then leave out: their documented
// values, for the window and its tests.
#pragma once

#include <windows.h>

// WM_DPICHANGED (Windows 8.1): the window's DPI changed; wParam holds the
// new DPI, lParam the suggested window rectangle.
constexpr UINT kWmDpiChanged = 0x02E0;
// WM_GETDPISCALEDSIZE (Windows 10 1703): asks a window for its size at the
// DPI in wParam, into the SIZE lParam points to.
constexpr UINT kWmGetDpiScaledSize = 0x02E4;
// EVENT_OBJECT_LIVEREGIONCHANGED (Windows 8): a live region's text changed;
// older systems pass the event on unread.
constexpr DWORD kEventObjectLiveRegionChanged = 0x8019;

// DPI_AWARENESS_CONTEXT_SYSTEM_AWARE, _PER_MONITOR_AWARE (Windows 10 1607)
// and _PER_MONITOR_AWARE_V2 (1703): pseudo handles, which only
// AreDpiAwarenessContextsEqual compares rightly with a window's context.
inline const HANDLE kDpiContextSystemAware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-2));
inline const HANDLE kDpiContextPerMonitorAware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
inline const HANDLE kDpiContextPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
