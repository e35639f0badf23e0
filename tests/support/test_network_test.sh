#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tests/support/test_network.sh: the routed network answers each test
# address as the window tests expect, every namespace has the sysctls the
# C++ tests' namespace has (tests/support/netns_test.cpp), and the
# namespaces go away when the script (shell or Python) that made them is
# ended by a signal, and a loopback-only namespace has lo up, the sysctls
# and the groups asked for.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/exit_traps.sh"
# shellcheck source=tests/support/test_network.sh
source "$here/test_network.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "network namespaces"
require_tools ip:iproute2 ping:iputils-ping

work=
script_pid=
# shellcheck disable=SC2317  # reached through the trap
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  [[ -z $script_pid ]] || { test_network_stop_pid "$script_pid"; wait "$script_pid" 2>/dev/null || true; }
  test_network_remove
  [[ -z $work ]] || rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-test-network.XXXXXX")

test_network_begin qvn_t
test_network_build
[[ ${test_network_namespaces[*]} == "qvn_t$$-cli qvn_t$$-rtr qvn_t$$-host qvn_t$$-quiet qvn_t$$-loop" ]] ||
  fail "the namespaces are ${test_network_namespaces[*]}"

# Each row: namespace, sysctl, the value it must have.
sysctls=(
  "cli net.ipv4.conf.all.send_redirects 0"
  "rtr net.ipv4.conf.default.send_redirects 0"
  "cli net.ipv4.conf.all.accept_redirects 0"
  "cli net.ipv4.conf.c0.accept_redirects 0"
  "host net.ipv4.conf.default.accept_redirects 0"
  "loop net.ipv4.icmp_ratelimit 0"
  "rtr net.ipv4.conf.r1.send_redirects 0"
  "quiet net.ipv4.icmp_echo_ignore_all 1"
  "rtr net.ipv4.ip_forward 1"
  "loop net.ipv4.ip_forward 1"
  "host net.ipv4.ip_forward 0"
)
for row in "${sysctls[@]}"; do
  read -r ns name expected <<<"$row"
  value=$(test_network_exec "$ns" sysctl -n "$name")
  [[ $value == "$expected" ]] || fail "$name in $ns is $value, not $expected"
done

test_network_ping_groups cli everyone
[[ $(test_network_exec cli sysctl -n net.ipv4.ping_group_range) == $'0\t2147483647' ]] ||
  fail "everyone: ping_group_range is $(test_network_exec cli sysctl -n net.ipv4.ping_group_range)"
test_network_ping_groups cli nobody
[[ $(test_network_exec cli sysctl -n net.ipv4.ping_group_range) == $'1\t0' ]] ||
  fail "nobody: ping_group_range is $(test_network_exec cli sysctl -n net.ipv4.ping_group_range)"
if test_network_ping_groups cli somebody 2>/dev/null; then fail "a groups row that is not in the table was set"; fi

# Each row: address, what one echo request from the client gets back (a
# line of ping's output, or "nothing").
answers=(
  "192.168.1.1 bytes from 192.168.1.1"
  "192.168.8.1 nothing"
  "192.168.2.1 Destination Host Unreachable"
  "192.168.5.1 Destination Net Unreachable"
  "192.168.6.1 Time to live exceeded"
)
for row in "${answers[@]}"; do
  read -r address expected <<<"$row"
  got=$(timeout 10 ip netns exec "$(test_network_name cli)" ping -n -c 1 -W 2 "$address" 2>&1 || true)
  if [[ $expected == nothing ]]; then
    [[ $got == *" 0 received"* && $got != *"From "* ]] || fail "$address answered: $got"
  else
    [[ $got == *"$expected"* ]] || fail "$address: no \"$expected\" in: $got"
  fi
done

# A script that made a namespace and is ended by TERM leaves none behind.
cat >"$work/script" <<SCRIPT
set -euo pipefail
source "$here/skip.sh"
source "$here/exit_traps.sh"
source "$here/test_network.sh"
cleanup() { local status=\$?; trap - EXIT INT TERM HUP; test_network_remove; exit "\$status"; }
run_on_exit cleanup
test_network_begin qvn_s
test_network_namespace cli
test_network_name cli >"$work/made"
for ((i = 0; i < 200; i++)); do sleep 0.1; done
SCRIPT
bash "$work/script" &
script_pid=$!
for ((i = 0; i < 100; i++)); do [[ -s $work/made ]] && break; sleep 0.1; done
made=$(cat "$work/made" 2>/dev/null) || fail "the script made no namespace in 10 s"
ip netns list | grep -qw "$made" || fail "$made is not there while the script runs"
kill -TERM "$script_pid"
status=0
wait "$script_pid" || status=$?
[[ $status -eq 143 ]] || fail "the script ended with $status, not 143"
if ip netns list | grep -qw "$made"; then fail "$made stayed after TERM"; fi
# The same from Python: a TestNetwork block ended by TERM leaves nothing.
cat >"$work/script.py" <<SCRIPT
import sys, time
sys.path.insert(0, "$here")
from test_network import TestNetwork, exit_on_signals
exit_on_signals()
with TestNetwork("qvn_p") as net:
    net.namespace("cli")
    net.namespace("host")
    net.link("cli", "c0", "192.168.1.2/24", "host", "h0", "192.168.1.1/24")
    open("$work/made.py", "w").write(net.name("cli") + " " + net.name("host") + "\\n")
    for _ in range(200):
        time.sleep(0.1)
SCRIPT
python3 "$work/script.py" &
script_pid=$!
for ((i = 0; i < 100; i++)); do [[ -s $work/made.py ]] && break; sleep 0.1; done
read -r -a made_py <"$work/made.py" || fail "the Python script made no namespace in 10 s"
[[ ${made_py[0]} == "qvn_p$script_pid-cli" ]] || fail "the Python namespace is ${made_py[0]}, not qvn_p$script_pid-cli"
kill -TERM "$script_pid"
status=0
wait "$script_pid" || status=$?
[[ $status -eq 143 ]] || fail "the Python script ended with $status, not 143"
for ns in "${made_py[@]}"; do
  if ip netns list | grep -qw "$ns"; then fail "$ns stayed after TERM"; fi
done

# A loopback-only namespace of its own: lo up, the sysctls, the groups asked
# for, and no other interface.
inside=$(python3 "$here/test_network.py" loopback --ping-groups everyone -- sh -c \
  'ip -o link show | cut -d" " -f2,9; sysctl -n net.ipv4.icmp_ratelimit net.ipv4.ping_group_range')
[[ $inside == $'lo: UNKNOWN\n0\n0\t2147483647' ]] || fail "inside the loopback namespace: $inside"
inside=$(python3 "$here/test_network.py" loopback -- sysctl -n net.ipv4.ping_group_range)
[[ $inside == $'1\t0' ]] || fail "the loopback namespace's own range is $inside, not 1 0"
echo "test network: 5 namespaces, ${#sysctls[@]} sysctls, ${#answers[@]} answers as laid out; clean-up on TERM from shell and Python; loopback"
