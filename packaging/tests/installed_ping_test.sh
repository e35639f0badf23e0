#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pings 127.0.0.1 through the window of the installed program as a normal
# user made for this run, inside a network namespace of its own, and checks
# the report the window shows, and that no thread of the window holds any
# capability. Where the namespace refuses datagram sockets to the installed
# program, it also checks the helper as it waits for a request.
#
#   installed_ping_test.sh PROGRAM HELPER APP_ID BINARY DATAGRAM EXPECT
#     PROGRAM   the installed program (it carries no capability)
#     HELPER    the installed ICMP helper (it must carry cap_net_raw=p)
#     APP_ID    the installed desktop entry is /usr/share/applications/APP_ID.desktop
#     BINARY    installed: start PROGRAM as the menu does, by the desktop
#                          entry's Exec line
#               copied:    run a copy of PROGRAM in the test's folder, where
#                          no helper lies beside it: it finds the packaged
#                          helper at its fixed place
#     DATAGRAM  allowed:   the namespace lets the user's group open datagram
#                          ICMP sockets (net.ipv4.ping_group_range)
#               refused:   it lets nobody (the kernel's default)
#     EXPECT    success:   "Status Success!" and a time in whole milliseconds
#               unknown:   "Status Unknown Response" and "Time = 0 ms"
#
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true).
# The user, its processes, the namespace and the work directory are removed
# on every exit path (the EXIT trap; INT/TERM/HUP end the script through it).
set -euo pipefail

readonly address=127.0.0.1
readonly driver_limit_seconds=90   # inside the ctest TIMEOUT, so cleanup still runs

[[ $# -eq 6 ]] || { echo "usage: $0 PROGRAM HELPER APP_ID installed|copied allowed|refused success|unknown" >&2; exit 2; }
program=$1 helper=$2 app_id=$3 binary=$4 datagram=$5 expect=$6
readonly user_path=/usr/bin:/bin
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../../tests/support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../../tests/support/test_user.sh"
# shellcheck source=tests/support/test_network.sh
source "$here/../../tests/support/test_network.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

require_root "test user, network namespace, file capabilities"
require_tools ip:iproute2 getcap:libcap2-bin Xvfb:xvfb xdotool:xdotool dbus-run-session:dbus
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  skip_test "Debian's /usr/bin/python3 with pyatspi is missing (python3-pyatspi)"
fi
[[ -x $program ]] || fail "$program is not installed"

user=qv-inst-$$
test_network_begin qvi
ns=$(test_network_name cli)
work=$(mktemp -d /tmp/qv-inst-$$.XXXXXX)

cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  remove_test_user "$user"
  test_network_remove
  rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup

# --- the normal user -------------------------------------------------------
add_test_user "$user" "$work/home"
mkdir -m 700 "$work/home" "$work/run"
chown "$uid:$gid" "$work/home" "$work/run"
chmod 755 "$work"
install -m 644 "$here/ping_through_window.py" "$work/ping_through_window.py"
# The shared window helpers go in a folder of their own, found through
# PYTHONPATH as they are from the source tree.
install -m 755 -d "$work/support"
install -m 644 "$here/../../tools/private_x_server.py" "$here/../../tools/atspi_window.py" \
  "$here/../../tools/processes.py" "$here/../../tests/support/helper_connection.py" \
  "$work/support/"
install -m 644 "$here/helper_status.py" "$work/helper_status.py"

# --- the binary under test -------------------------------------------------
case $binary in
  installed)
    [[ -z $(getcap "$program") ]] || fail "$program carries a capability: $(getcap "$program")"
    getcap "$helper" | grep -q 'cap_net_raw=p$' || fail "$helper lacks cap_net_raw=p: $(getcap "$helper")"
    desktop=/usr/share/applications/$app_id.desktop
    subject=$(sed -n 's/^Exec=//p' "$desktop" | head -n 1)
    [[ $subject =~ ^[A-Za-z0-9._/-]+$ ]] || fail "$desktop has an Exec line this test cannot run: \"$subject\""
    [[ $(PATH=$user_path command -v "$subject") == "$program" ]] || fail "Exec=$subject does not start $program"
    ;;
  copied)
    subject=$work/quorvale-copied
    cp "$program" "$subject"
    chmod 755 "$subject"
    [[ -z $(getcap "$subject") ]] || fail "the copy still has a capability: $(getcap "$subject")"
    ;;
  *) fail "BINARY must be installed or copied, not $binary" ;;
esac
subject_file=$(PATH=$user_path command -v "$subject")
[[ ! -u $subject_file && ! -g $subject_file ]] || fail "$subject_file is set-uid or set-gid"

# --- the namespace: loopback only ------------------------------------------
test_network_namespace cli
case $datagram in
  allowed) range="$gid $gid" ;;
  refused) range="1 0" ;;
  *) fail "DATAGRAM must be allowed or refused, not $datagram" ;;
esac
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="$range"
echo "as $user (uid $uid, gid $gid), namespace $ns, ping_group_range \"$range\", running $subject"

# --- ping through the window -----------------------------------------------
set +e
timeout --kill-after=5 "$driver_limit_seconds" \
  ip netns exec "$ns" \
  setpriv --reuid="$uid" --regid="$gid" --init-groups \
  env -i HOME="$work/home" USER="$user" LOGNAME="$user" PATH="$user_path" \
    XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 PYTHONPATH="$work/support" \
  dbus-run-session -- /usr/bin/python3 "$work/ping_through_window.py" "$subject" "$address" "$work/run/report" \
  >"$work/driver.log" 2>&1
driver_status=$?
set -e
if [[ $driver_status -ne 0 ]]; then
  echo "--- driver log"; grep -v -e XDG_RUNTIME_DIR -e 'SpiRegistry daemon' "$work/driver.log" | tail -n 40 || true
  fail "the window could not be driven (exit $driver_status)"
fi
report=$(cat "$work/run/report")
echo "--- report"; echo "$report"

mapfile -t lines <<<"$report"
[[ ${#lines[@]} -eq 3 ]] || fail "the report has ${#lines[@]} lines, not 3"
[[ ${lines[0]} == "Reply from $address" ]] || fail "line 1 is \"${lines[0]}\""
case $expect in
  success)
    [[ ${lines[1]} == "Status Success!" ]] || fail "line 2 is \"${lines[1]}\""
    [[ ${lines[2]} =~ ^Time\ =\ [0-9]+\ ms$ ]] || fail "line 3 is \"${lines[2]}\"" ;;
  unknown)
    [[ ${lines[1]} == "Status Unknown Response" ]] || fail "line 2 is \"${lines[1]}\""
    [[ ${lines[2]} == "Time = 0 ms" ]] || fail "line 3 is \"${lines[2]}\"" ;;
  *) fail "EXPECT must be success or unknown, not $expect" ;;
esac
echo "--- capability sets of the window's threads (TID CapInh CapPrm CapEff CapAmb)"
cat "$work/run/report.threads"
[[ -s $work/run/report.threads ]] || fail "no thread of the window was read"
while read -r tid sets; do
  [[ $sets == "0000000000000000 0000000000000000 0000000000000000 0000000000000000" ]] ||
    fail "thread $tid of the window holds a capability: $sets"
done <"$work/run/report.threads"

if [[ $binary == installed && $datagram == refused ]]; then
  echo "--- the helper, started as the window starts it"
  timeout --kill-after=5 30 ip netns exec "$ns" \
    setpriv --reuid="$uid" --regid="$gid" --init-groups \
    env -i PATH="$user_path" PYTHONPATH="$work/support" /usr/bin/python3 "$work/helper_status.py" "$helper" ||
    fail "the helper is not confined as it should be"
fi
echo "PASS: $binary binary, datagram sockets $datagram: ${lines[1]}, no capability in the window"
