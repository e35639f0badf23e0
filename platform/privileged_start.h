// SPDX-License-Identifier: MIT
// Start-up care for a program that may carry the cap_net_raw file
// capability. The kernel then marks the process secure (AT_SECURE), and the
// dynamic loader ignores LD_* variables; the toolkit does not, and reads
// plug-in paths and module lists (QT_PLUGIN_PATH, GTK_MODULES, ...) from the
// environment, through which a user could run code of their own with the
// capability. In that case only variables that choose no code are kept.
#pragma once

#include <string_view>

namespace platform {

// True when the process runs with more privilege than its user has:
// file capabilities, set-uid or set-gid.
bool RunsWithElevatedPrivilege();

// Whether an environment variable of this name is harmless to a privileged
// window: a display, locale, session bus or scaling setting.
bool IsSafeForPrivilegedWindow(std::string_view name);

// Removes every variable that is not safe for a privileged window.
void KeepOnlySafeEnvironment();

}  // namespace platform
