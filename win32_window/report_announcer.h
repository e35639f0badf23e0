// SPDX-License-Identifier: MIT
// Form1's report for screen readers (Narrator, and any other UI Automation or
// MSAA client): makes Label1 a polite live region and raises
// EVENT_OBJECT_LIVEREGIONCHANGED after each report, so that a screen reader
// reads the new report when Command1 is clicked, without the focus moving.
//
// The live region is UI Automation's LiveSetting property, given to the label
// through the system's accessibility property service (IAccPropServices in
// oleacc.dll, reached through COM). COM is started at the first report, not at
// start-up, and ole32.dll's routines and oleacc.dll are bound from the system
// folder (win32_support/routine_binding.h), so the program imports neither
// library and loads neither from elsewhere. Where COM, the service or the
// property is missing (Windows before 10 1709 knows no live regions; Wine has
// no property service), the event is still raised and the window works as
// before.
//
// The octet boxes' names do not come from here: each box is preceded in
// form1.rc by a hidden static label ("First octet" to "Fourth octet"), which
// is where the system takes an edit control's accessible name from.
#pragma once

#include <windows.h>

#include "win32_support/owned_handle.h"

struct IAccPropServices;

class ReportAnnouncer {
public:
    ReportAnnouncer();
    ReportAnnouncer(const ReportAnnouncer&) = delete;
    ReportAnnouncer& operator=(const ReportAnnouncer&) = delete;
    ~ReportAnnouncer();

    // After the label got a new report: makes it a live region (tried once)
    // and raises the event.
    void Announce(HWND label) noexcept;

    // Before the label's window goes: takes the property off it and ends
    // COM where Announce started it. Announce may start it again.
    void Detach() noexcept;

private:
    void MakeLiveRegion(HWND label) noexcept;

    bool tried_ = false;
    bool comStarted_ = false;
    ComPointer<IAccPropServices> services_;
    HWND liveRegion_ = nullptr;
};
