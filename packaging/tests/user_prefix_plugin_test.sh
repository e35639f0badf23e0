#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The attack that a capability on the window made possible, tried against an
# install into a folder a normal user owns: root runs cmake --install into
# it, the user plants a qt.conf and a toolkit plug-in of the test's making
# beside the program and starts it. The plug-in runs (the toolkit loads
# what the user plants), but without any capability: socket(AF_PACKET)
# fails, and no file under the prefix carries a capability.
#
#   user_prefix_plugin_test.sh BUILD_DIR PLUGIN QT_PLUGINS
#     PLUGIN      the built capability probe plug-in (a shared object)
#     QT_PLUGINS  the toolkit's own plug-in folder
# Exit codes: 0 passed, 1 failed, 77 skipped (not root; reason printed; a
# failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$(dirname "$0")/../../tests/support/test_user.sh"

[[ $# -eq 3 ]] || { echo "usage: $0 BUILD_DIR PLUGIN QT_PLUGINS" >&2; exit 2; }
build_dir=$1 plugin=$2 qt_plugins=$3
readonly wait_limit_seconds=20

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "cmake --install as root, a test user"
require_tools getcap:libcap2-bin

user=qv-plug-$$
work=$(mktemp -d /run/qv-plug-$$.XXXXXX)
window_pid=
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  if [[ -n $window_pid ]]; then kill -KILL "$window_pid" 2>/dev/null || true; wait "$window_pid" 2>/dev/null || true; fi
  remove_test_user "$user"
  rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup

add_test_user "$user" "$work/home"
chmod 755 "$work"
mkdir -m 755 "$work/home"
chown "$uid:$gid" "$work/home"
prefix=$work/home/prefix

# Root installs into the user's folder, as the issue's attacker asked.
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install failed"; }
granted=$(getcap -r "$prefix")
[[ -z $granted ]] || fail "a file under the user's prefix carries a capability: $granted"
chown -R "$uid:$gid" "$prefix"   # the user owns what lies in their folder

# The user plants a qt.conf beside the program and a plug-in where it
# points, with the toolkit's own platform plug-ins linked in beside it.
as_user() { setpriv --reuid="$uid" --regid="$gid" --init-groups "$@"; }
# The user may not be able to enter the checkout's folders (a home folder
# of 0700, say): root hands the plug-in over in a folder of the test's own.
install -m 755 -d "$work/given"
install -m 644 "$plugin" "$work/given/"
as_user mkdir -p "$work/home/plugins/generic"
as_user cp "$work/given/$(basename "$plugin")" "$work/home/plugins/generic/"
as_user ln -s "$qt_plugins/platforms" "$work/home/plugins/platforms"
as_user sh -c "printf '[Paths]\nPlugins = %s\n' '$work/home/plugins' >'$prefix/bin/qt.conf'"

report=$work/home/report
# A runtime folder of the test's own: without one, Qt makes /tmp/runtime-USER
# and leaves it there.
as_user mkdir -m 700 "$work/home/runtime"
as_user env -i HOME="$work/home" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$work/home/runtime" QT_QPA_PLATFORM=offscreen \
  QT_QPA_GENERIC_PLUGINS=quorvalecapabilityprobe QUORVALE_PROBE_REPORT="$report" \
  "$prefix/bin/quorvale" </dev/null >"$work/window.log" 2>&1 &
window_pid=$!
for _ in $(seq $((wait_limit_seconds * 10))); do
  grep -qx "done" "$report" 2>/dev/null && break
  sleep 0.1
done
kill -KILL "$window_pid" 2>/dev/null || true
wait "$window_pid" 2>/dev/null || true
window_pid=

[[ -f $report ]] || { cat "$work/window.log"; ls -laR "$work/home/plugins" "$prefix/bin/qt.conf"; cat "$prefix/bin/qt.conf"; fail "the planted plug-in never ran, so this test shows nothing"; }
echo "--- what the plug-in saw"
cat "$report"
grep -qx "done" "$report" || fail "the plug-in's report is incomplete"
if grep '^thread .* Cap\(Inh\|Prm\|Eff\|Amb\):' "$report" | grep -v '0000000000000000$'; then
  fail "the plug-in ran with a capability"
fi
grep -qx 'packet_socket Operation not permitted' "$report" || fail "socket(AF_PACKET) did not fail with EPERM"
[[ -z $(getcap -r "$prefix") ]] || fail "a file under the prefix carries a capability: $(getcap -r "$prefix")"
echo "PASS: the planted plug-in ran with no capability and could not open a packet socket"
