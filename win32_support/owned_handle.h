// SPDX-License-Identifier: MIT
// The one way the window owns what the system hands out: a std::unique_ptr
// that frees it with the system's own routine when it goes (GDI objects
// such as fonts, icons) or releases it (COM interfaces). A null one owns
// nothing.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// Frees a handle of type Handle with Free (DeleteObject, DestroyIcon).
template <typename Handle, auto Free>
struct HandleFreer {
    void operator()(Handle handle) const noexcept { Free(handle); }
};

template <typename Handle, auto Free>
using OwnedHandle = std::unique_ptr<std::remove_pointer_t<Handle>, HandleFreer<Handle, Free>>;

using OwnedFont = OwnedHandle<HFONT, DeleteObject>;
using OwnedIcon = OwnedHandle<HICON, DestroyIcon>;

// Releases one reference to a COM interface.
struct ComReleaser {
    template <typename Interface>
    void operator()(Interface* object) const noexcept {
        object->Release();
    }
};

template <typename Interface>
using ComPointer = std::unique_ptr<Interface, ComReleaser>;
