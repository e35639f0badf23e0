#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window runs only a helper that nobody but root or the clicking user
# can change, tried as a hostile local user would. In a network namespace
# whose ping_group_range "1 0" refuses everyone a datagram ICMP socket, so
# that every click needs a helper:
#   - root-owned copies of the window lie in a folder everyone may write
#     (mode 1777, as /tmp). A normal user plants there a marker naming a
#     program of its own beside the build tree's window, and its own
#     ../libexec/quorvale/quorvale-icmp-helper beside the installed one.
#     A click by root runs neither plant, reports "Unknown Response" with
#     0 ms, sends no echo request, and says once on stderr which step is
#     refused and why. So does the user's click on the marker, which lies
#     directly in the open folder, where anyone could have put it. (The
#     user's own helper, in its own folder below the open one, the user's
#     click may run: it is code the user could run anyway);
#   - the same user's own copy of the window, in its own 0700 tree, with a
#     marker naming a root-owned copy of the helper that carries
#     cap_net_raw=p by its absolute path, pings 127.0.0.1: "Success!".
#
#   helper_trust_test.sh CLICK CLICK_INSTALLED HELPER
#     CLICK            a Ping click linked as the build tree's window
#     CLICK_INSTALLED  the same linked as the installed window
#     HELPER           the build's quorvale-icmp-helper
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true). The user, the namespace and the
# work folder are removed on every exit path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../support/test_user.sh"

[[ $# -eq 3 ]] || { echo "usage: $0 CLICK CLICK_INSTALLED HELPER" >&2; exit 2; }
click=$(realpath "$1") click_installed=$(realpath "$2") helper=$(realpath "$3")

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "a test user, a network namespace, setcap"
require_tools ip:iproute2 setcap:libcap2-bin setpriv:util-linux timeout:coreutils

user=qv-trust-$$
ns=qv-trust-$$
work=
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  remove_test_user "$user"
  ip netns del "$ns" 2>/dev/null || true
  [[ -z $work ]] || rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup

# In /run, whose folders only root may change: the good helper's folders
# must pass the rules that the planted ones fail.
work=$(mktemp -d "/run/qv-trust-$$.XXXXXX")
chmod 755 "$work"
add_test_user "$user" "$work/home"
mkdir -m 700 "$work/home"
chown "$uid:$gid" "$work/home"

ip netns add "$ns"
ip -n "$ns" link set lo up
ip netns exec "$ns" sysctl -q -w net.ipv4.ping_group_range="1 0"

as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
# The namespace's count of echo requests sent (OutEchos of /proc/net/snmp).
echo_requests_sent() {
  # shellcheck disable=SC2016 # awk's own fields
  ip netns exec "$ns" awk '/^Icmp:/ { if (!c) { for (i = 1; i <= NF; i++) if ($i == "OutEchos") c = i }
    else print $c }' /proc/net/snmp
}
[[ $(echo_requests_sent) =~ ^[0-9]+$ ]] || fail "cannot read OutEchos in /proc/net/snmp"

# Runs PROGRAM for two clicks on 127.0.0.1 in the namespace, as WHO (root or
# user); sets out and err.
click_twice() {
  local who=$1 program=$2
  local -a run=()
  [[ $who == user ]] && run=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
  out=$(cd / && timeout 20 ip netns exec "$ns" "${run[@]}" env -i "$program" 127.0.0.1 2 2>"$work/stderr") ||
    fail "$program as $who did not finish: $(cat "$work/stderr")"
  # Under the sanitizers the helper's own leak check cannot run inside its
  # seccomp filter and says so on the stderr it shares with the window: the
  # sanitizer's lines ("==PID==...") are not the window's.
  err=$(grep -v '^==[0-9]*==' "$work/stderr" || true)
}

# --- the plants --------------------------------------------------------------
open=$work/open
mkdir -m 755 "$open"
mkdir -m 755 "$open/build-tree" "$open/installed" "$open/installed/bin"
chmod 1777 "$open/build-tree" "$open/installed"
install -m 755 "$click" "$open/build-tree/quorvale"
install -m 755 "$click_installed" "$open/installed/bin/quorvale"
# The user's programs: each leaves a trace, as whoever runs it.
plant() { printf '#!/bin/sh\ntouch %s\n' "$open/ran-$1"; }
as_user sh -c "
  printf '%s' '$(plant marker)' >'$open/build-tree/plant' && chmod 755 '$open/build-tree/plant' &&
  echo plant >'$open/build-tree/quorvale-build-tree-helper' &&
  mkdir -p '$open/installed/libexec/quorvale' &&
  printf '%s' '$(plant libexec)' >'$open/installed/libexec/quorvale/quorvale-icmp-helper' &&
  chmod 755 '$open/installed/libexec/quorvale/quorvale-icmp-helper'
"

refused="Reply from 127.0.0.1 | Status Unknown Response | Time = 0 ms"
# Each row: who clicks, which window, the refused step and why.
refusals=(
  "root build-tree/quorvale $open/build-tree: writable by others (mode 1777)"
  "root installed/bin/quorvale $open/installed/bin/../libexec: owned by uid $uid, neither root nor the running user"
  "user build-tree/quorvale $open/build-tree: writable by others (mode 1777)"
)
for refusal in "${refusals[@]}"; do
  read -r who window why <<<"$refusal"
  case=$window
  before=$(echo_requests_sent)
  click_twice "$who" "$open/$window"
  echo "--- $case, clicked by $who"
  echo "$out"
  echo "$err"
  ran=$(find "$open" -name 'ran-*')
  [[ -z $ran ]] || fail "$case by $who: a planted program ran: $ran"
  [[ $out == "$refused"$'\n'"$refused" ]] || fail "$case by $who: the clicks reported $out"
  [[ $(echo_requests_sent) == "$before" ]] || fail "$case by $who: an echo request went out"
  lines=$(grep -c 'cannot ping' <<<"$err" || true)
  [[ $lines -eq 1 ]] || fail "$case by $who: $lines lines say why there is no ping, not one: $err"
  grep -qF "$why" <<<"$err" || fail "$case by $who: stderr does not say \"$why\": $err"
done

# --- the user's own tree, with a root-owned granted helper -------------------
granted=$work/granted
install -m 755 -d "$granted"
install -m 755 "$helper" "$granted/quorvale-icmp-helper"
setcap cap_net_raw=p "$granted/quorvale-icmp-helper"
# The program is copied by root and handed over: the user may not be able to
# reach the build folder (a checkout in a 0700 home).
as_user mkdir -m 700 "$work/home/tree"
install -o "$uid" -g "$gid" -m 755 "$click" "$work/home/tree/quorvale"
as_user sh -c "echo '$granted/quorvale-icmp-helper' >'$work/home/tree/quorvale-build-tree-helper'"
before=$(echo_requests_sent)
click_twice user "$work/home/tree/quorvale"
echo "--- the user's own tree"
echo "$out"
echo "$err"
success="Reply from 127.0.0.1 | Status Success! | Time = "
[[ $(grep -c -F "$success" <<<"$out") -eq 2 ]] || fail "the user's own window did not ping: $out $err"
[[ $(echo_requests_sent) -eq $((before + 2)) ]] || fail "the user's clicks did not send two echo requests"
[[ -z $err ]] || fail "the user's own window complained: $err"
echo "PASS"
