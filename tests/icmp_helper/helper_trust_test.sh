#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window runs only a helper that nobody but root or the clicking user
# can change, tried as a hostile local user would. In a network namespace
# whose ping_group_range "1 0" refuses everyone a datagram ICMP socket, so
# that every click needs a helper:
#   - root-owned copies of the window lie in folders everyone may write
#     (mode 1777, as /tmp), and a normal user plants a program of its own
#     as ../libexec/quorvale/quorvale-icmp-helper beside each: once in a
#     libexec folder of the user's, once directly in an open one. A click by
#     root runs neither plant, reports "Unknown Response" with 0 ms, sends
#     no echo request, and says once on stderr which step is refused and
#     why. So does the user's click on the plant in the open folder, where
#     anyone could have put it. (The user's own helper, in its own folder,
#     the user's click may run: it is code the user could run anyway);
#   - a tree that root built, with a helper that holds no capability,
#     pings 127.0.0.1 for root: "Success!";
#   - the user's own copy of the window, in its own 0700 tree, beside a
#     root-owned copy of the helper that carries cap_net_raw=p, pings.
#
#   helper_trust_test.sh CLICK HELPER
#     CLICK   a Ping click, which finds the helper as the window does
#     HELPER  the build's quorvale-icmp-helper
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
# shellcheck source=tests/support/test_network.sh
source "$here/../support/test_network.sh"

[[ $# -eq 2 ]] || { echo "usage: $0 CLICK HELPER" >&2; exit 2; }
click=$(realpath "$1") helper=$(realpath "$2")

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "a test user, a network namespace, setcap"
require_tools ip:iproute2 setcap:libcap2-bin setpriv:util-linux timeout:coreutils

user=qv-trust-$$
test_network_begin qvt
ns=$(test_network_name cli)
work=
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  remove_test_user "$user"
  test_network_remove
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

test_network_namespace cli
test_network_ping_groups cli nobody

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
mkdir -m 755 "$open/own-libexec" "$open/own-libexec/bin" "$open/open-libexec" "$open/open-libexec/bin"
mkdir -m 755 "$open/open-libexec/libexec" "$open/open-libexec/libexec/quorvale"
chmod 1777 "$open/own-libexec" "$open/open-libexec/libexec/quorvale"
install -m 755 "$click" "$open/own-libexec/bin/quorvale"
install -m 755 "$click" "$open/open-libexec/bin/quorvale"
# The user's programs: each leaves a trace, as whoever runs it.
plant() { printf '#!/bin/sh\ntouch %s\n' "$open/ran-$1"; }
as_user sh -c "
  mkdir -p '$open/own-libexec/libexec/quorvale' &&
  printf '%s' '$(plant own)' >'$open/own-libexec/libexec/quorvale/quorvale-icmp-helper' &&
  chmod 755 '$open/own-libexec/libexec/quorvale/quorvale-icmp-helper' &&
  printf '%s' '$(plant open)' >'$open/open-libexec/libexec/quorvale/quorvale-icmp-helper' &&
  chmod 755 '$open/open-libexec/libexec/quorvale/quorvale-icmp-helper'
"

refused="Reply from 127.0.0.1 | Status Unknown Response | Time = 0 ms"
# Each row: who clicks, which window, the refused step and why.
refusals=(
  "root own-libexec/bin/quorvale $open/own-libexec/bin/../libexec: owned by uid $uid, neither root nor the running user"
  "root open-libexec/bin/quorvale $open/open-libexec/bin/../libexec/quorvale: writable by others (mode 1777)"
  "user open-libexec/bin/quorvale $open/open-libexec/bin/../libexec/quorvale: writable by others (mode 1777)"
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

success="Reply from 127.0.0.1 | Status Success! | Time = "
# Two clicks by WHO on PROGRAM ping 127.0.0.1, send two echo requests and
# say nothing on stderr.
pings_twice() {
  local who=$1 program=$2 case=$3 before
  before=$(echo_requests_sent)
  click_twice "$who" "$program"
  echo "--- $case"
  echo "$out"
  echo "$err"
  [[ $(grep -c -F "$success" <<<"$out") -eq 2 ]] || fail "$case: the window did not ping: $out $err"
  [[ $(echo_requests_sent) -eq $((before + 2)) ]] || fail "$case: the clicks did not send two echo requests"
  [[ -z $err ]] || fail "$case: the window complained: $err"
}

# --- a tree root built, for root's tests -------------------------------------
install -m 755 -d "$work/root-tree/bin" "$work/root-tree/libexec/quorvale"
install -m 755 "$click" "$work/root-tree/bin/quorvale"
install -m 755 "$helper" "$work/root-tree/libexec/quorvale/quorvale-icmp-helper"
pings_twice root "$work/root-tree/bin/quorvale" "root's own tree, a helper without capability"

# --- the user's own tree, with a root-owned granted helper -------------------
# The program is copied by root and handed over: the user may not be able to
# reach the build folder (a checkout in a 0700 home).
tree=$work/home/tree
as_user mkdir -m 700 "$tree"
as_user mkdir -m 755 "$tree/bin" "$tree/libexec"
install -o "$uid" -g "$gid" -m 755 "$click" "$tree/bin/quorvale"
install -m 755 -d "$tree/libexec/quorvale"
install -m 755 "$helper" "$tree/libexec/quorvale/quorvale-icmp-helper"
setcap cap_net_raw=p "$tree/libexec/quorvale/quorvale-icmp-helper"
pings_twice user "$tree/bin/quorvale" "the user's own tree, a root-owned granted helper"
echo "PASS"
