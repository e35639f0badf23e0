// SPDX-License-Identifier: MIT
#include "win32_support/loader_routines.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace win32_support {
namespace {

std::uint32_t SystemDirectory(wchar_t* folder, std::uint32_t size) { return GetSystemDirectoryW(folder, size); }

constexpr LoaderRoutines kRealLoaderRoutines{SystemDirectory};

// Which table the calls go through: configuration a test sets before it
// binds, not state of any binding.
const LoaderRoutines* tableInUse = &kRealLoaderRoutines;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

const LoaderRoutines& LoaderRoutinesInUse() { return *tableInUse; }

const LoaderRoutines& RealLoaderRoutines() { return kRealLoaderRoutines; }

namespace detail {
const LoaderRoutines* ReplaceLoaderRoutines(const LoaderRoutines* table) {
    const LoaderRoutines* previous = tableInUse;
    tableInUse = table != nullptr ? table : &kRealLoaderRoutines;
    return previous;
}
}  // namespace detail

}  // namespace win32_support
