# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The test network of the shell drivers: network namespaces, veth pairs,
# addresses, routes and sysctls as tests/support/test_network.table lays
# them out. Sourced, after skip.sh; needs root and ip(8).
#
#   test_network_begin TAG      names this run's namespaces TAG<PID>-NAME and
#                               removes those of killed earlier runs of TAG
#   test_network_namespace NAME a namespace with lo up and the "every" sysctls
#   test_network_link NS DEV ADDR NS DEV ADDR   a veth pair between two
#   test_network_build          the routed network of the table
#   test_network_ping_groups NS everyone|nobody
#   test_network_exec NS COMMAND...   COMMAND inside namespace NS
#   test_network_name NS        the full name of namespace NS
#   test_network_remove         ends what runs inside this run's namespaces
#                               (by PID) and deletes them
#
# The caller's clean-up (run_on_exit, tests/support/exit_traps.sh) calls
# test_network_remove, so that nothing stays however the script ends.

test_network_table="$(dirname "${BASH_SOURCE[0]}")/test_network.table"
test_network_prefix=
test_network_namespaces=()

# test_network_rows KIND: the table's rows of KIND, without the kind.
test_network_rows() {
  local kind rest
  while read -r kind rest; do
    [[ $kind == "$1" ]] && echo "$rest"
  done <"$test_network_table"
  return 0
}

# test_network_stop_pid PID: TERM, then KILL after a second.
test_network_stop_pid() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

test_network_delete() {
  local pid
  for pid in $(ip netns pids "$1" 2>/dev/null); do test_network_stop_pid "$pid"; done
  ip netns delete "$1" 2>/dev/null || true
}

test_network_begin() {
  local tag=$1 ns
  test_network_prefix="$tag$$"
  # Namespaces of runs killed before their clean-up ran (a ctest time-out,
  # say) carry the PID of their run.
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}'); do
    [[ $ns =~ ^$tag([0-9]+)- ]] || continue
    kill -0 "${BASH_REMATCH[1]}" 2>/dev/null || test_network_delete "$ns"
  done
}

test_network_name() { echo "$test_network_prefix-$1"; }

test_network_exec() {
  local ns=$1
  shift
  ip netns exec "$test_network_prefix-$ns" "$@"
}

test_network_namespace() {
  local ns="$test_network_prefix-$1" setting
  ip netns add "$ns" 2>/dev/null || skip_test "cannot make network namespaces (ip netns add $ns failed)"
  test_network_namespaces+=("$ns")
  ip -n "$ns" link set lo up
  while read -r setting; do
    ip netns exec "$ns" sysctl -qw "$setting" >/dev/null
  done < <(test_network_rows every)
}

test_network_link() {
  local a="$test_network_prefix-$1" b="$test_network_prefix-$4"
  ip link add "$2" netns "$a" type veth peer name "$5" netns "$b"
  ip -n "$a" addr add "$3" dev "$2"
  ip -n "$a" link set "$2" up
  ip -n "$b" addr add "$6" dev "$5"
  ip -n "$b" link set "$5" up
}

test_network_ping_groups() {
  local who range
  while read -r who range; do
    if [[ $who == "$2" ]]; then
      test_network_exec "$1" sysctl -qw net.ipv4.ping_group_range="$range" >/dev/null
      return 0
    fi
  done < <(test_network_rows groups)
  echo "test_network_ping_groups: no groups row for \"$2\"" >&2
  return 1
}

test_network_build() {
  local kind ns rest
  local -a words
  while read -r -u 3 kind rest; do
    read -r -a words <<<"$rest"
    case $kind in
      namespace) for ns in "${words[@]}"; do test_network_namespace "$ns"; done ;;
      link) test_network_link "${words[@]}" ;;
      route) test_network_exec "${words[0]}" ip route add "${words[@]:1}" ;;
      sysctl) test_network_exec "${words[0]}" sysctl -qw "${words[1]}" >/dev/null ;;
    esac
  done 3<"$test_network_table"
}

test_network_remove() {
  local ns
  for ns in "${test_network_namespaces[@]}"; do test_network_delete "$ns"; done
  test_network_namespaces=()
}
