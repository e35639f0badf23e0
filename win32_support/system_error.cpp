// SPDX-License-Identifier: MIT
#include "win32_support/system_error.h"

#include <array>
#include <utility>

#include "win32_support/utf8.h"

namespace win32_support {
namespace {

// A test's table, or none. Run state by design: a test swaps it in and out
// through detail::ReplaceSystemErrorRoutines.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
const SystemErrorRoutines* standInRoutines = nullptr;

}  // namespace

const SystemErrorRoutines& SystemErrorRoutinesInUse() {
    static const SystemErrorRoutines system{FormatMessageW};
    return standInRoutines != nullptr ? *standInRoutines : system;
}

namespace detail {
const SystemErrorRoutines* ReplaceSystemErrorRoutines(const SystemErrorRoutines* table) {
    return std::exchange(standInRoutines, table);
}
}  // namespace detail

std::string SystemErrorText(std::uint32_t error) {
    // Longer than any of the system's own messages; one that does not fit
    // leaves the number alone.
    std::array<wchar_t, 1024> words{};
    DWORD length =
        SystemErrorRoutinesInUse().formatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                                  error, 0, words.data(), static_cast<DWORD>(words.size()), nullptr);
    if (length >= words.size()) length = 0;
    while (length > 0 && (words[length - 1] == L'\r' || words[length - 1] == L'\n' || words[length - 1] == L' ')) {
        --length;
    }
    std::string text = "error " + std::to_string(error);
    if (length > 0) text += ": " + Utf8FromWide({words.data(), length});
    return text;
}

}  // namespace win32_support
