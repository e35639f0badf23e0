// SPDX-License-Identifier: MIT
#include "win32_window/report_announcer.h"

#include <initguid.h>
// initguid.h first: oleacc.h then defines the GUIDs it declares here, so no
// import library of oleacc.dll is linked.
#include <oleacc.h>

#include "win32_support/routine_binding.h"
#include "win32_window/window_messages.h"

namespace {

// UI Automation's LiveSetting property, as IAccPropServices takes it
// (UIAutomationClient.h, which mingw-w64 does not ship), and its value
// Polite: read once the reader is done with what it is saying.
constexpr GUID kLiveSettingProperty{0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr LONG kPolite = 1;

using CoInitializeExRoutine = HRESULT(WINAPI*)(LPVOID, DWORD);
using CoCreateInstanceRoutine = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
using CoUninitializeRoutine = void(WINAPI*)();

using win32_support::AnyRoutine;

// A routine of a system library from the system folder, or nullptr where it
// cannot be bound: the window then goes on without the live region.
template <typename Routine>
Routine BindSystemRoutine(const wchar_t* library, const char* name) noexcept {
    return win32_support::BindOptional<Routine>(library, name, win32_support::OptionalRoutineSource::SystemFolder);
}

}  // namespace

// Out of line: the COM pointer is released only where its interface is known.
ReportAnnouncer::ReportAnnouncer() = default;

ReportAnnouncer::~ReportAnnouncer() { Detach(); }

void ReportAnnouncer::Announce(HWND label) noexcept {
    if (!tried_) {
        tried_ = true;
        MakeLiveRegion(label);
    }
    NotifyWinEvent(kEventObjectLiveRegionChanged, label, OBJID_CLIENT, CHILDID_SELF);
}

void ReportAnnouncer::MakeLiveRegion(HWND label) noexcept {
    const auto coInitializeEx = BindSystemRoutine<CoInitializeExRoutine>(L"ole32.dll", "CoInitializeEx");
    const auto coCreateInstance = BindSystemRoutine<CoCreateInstanceRoutine>(L"ole32.dll", "CoCreateInstance");
    // COM loads the service's server, oleacc.dll, by the file name its
    // registration holds, which need not be a full path. Loaded first from
    // the system folder, it is the module any later load of that name gets,
    // so a planted oleacc.dll beside the program is never picked up.
    const auto oleaccLoaded = BindSystemRoutine<AnyRoutine>(L"oleacc.dll", "AccessibleObjectFromWindow");
    if (coInitializeEx == nullptr || coCreateInstance == nullptr || oleaccLoaded == nullptr) return;
    // S_FALSE: COM was started on this thread already; it still counts one
    // more start to end. RPC_E_CHANGED_MODE: started in another mode, usable,
    // and not ours to end.
    const HRESULT started = coInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    comStarted_ = SUCCEEDED(started);
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) return;

    void* services = nullptr;
    const HRESULT created =
        coCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices, &services);
    if (FAILED(created) || services == nullptr) return;
    services_.reset(static_cast<IAccPropServices*>(services));
    VARIANT polite{};
    polite.vt = VT_I4;
    polite.lVal = kPolite;
    if (SUCCEEDED(services_->SetHwndProp(label, OBJID_CLIENT, CHILDID_SELF, kLiveSettingProperty, polite))) {
        liveRegion_ = label;
    }
}

void ReportAnnouncer::Detach() noexcept {
    if (services_ != nullptr && liveRegion_ != nullptr) {
        GUID property = kLiveSettingProperty;
        services_->ClearHwndProps(liveRegion_, OBJID_CLIENT, CHILDID_SELF, &property, 1);
    }
    services_.reset();
    liveRegion_ = nullptr;
    if (comStarted_) {
        if (const auto coUninitialize = BindSystemRoutine<CoUninitializeRoutine>(L"ole32.dll", "CoUninitialize"))
            coUninitialize();
    }
    comStarted_ = false;
    tried_ = false;
}
