// SPDX-License-Identifier: MIT
#include "platform/privileged_start.h"

#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

// environ comes from <unistd.h> (glibc declares it with _GNU_SOURCE, which
// g++ and clang++ define for C++).

namespace platform {
namespace {

constexpr std::array<std::string_view, 20> kSafeNames{
    "DISPLAY", "XAUTHORITY", "HOME", "USER", "LOGNAME", "PATH", "LANG", "LANGUAGE", "TZ", "XDG_RUNTIME_DIR",
    "DBUS_SESSION_BUS_ADDRESS",
    // Accessibility, so a screen reader can still read the window.
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY",
    // A platform plug-in by name only; it is looked up in the system's plug-in folder.
    "QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI",
    "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_AUTO_SCREEN_SCALE_FACTOR"};

}  // namespace

bool RunsWithElevatedPrivilege() { return getauxval(AT_SECURE) != 0; }

bool IsSafeForPrivilegedWindow(std::string_view name) {
    return name.starts_with("LC_") || std::ranges::find(kSafeNames, name) != kSafeNames.end();
}

void KeepOnlySafeEnvironment() {
    // Collect first: unsetenv reshapes environ.
    std::vector<std::string> unsafe;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (!IsSafeForPrivilegedWindow(name)) unsafe.emplace_back(name);
    }
    for (const std::string& name : unsafe) unsetenv(name.c_str());
}

}  // namespace platform
