# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The test network of the shell drivers, over tests/support/test_network.py
# (the one implementation of tests/support/test_network.table, which the
# Python drivers use directly). Sourced, after skip.sh; needs root, ip(8)
# and python3.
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
#   test_network_stop_pid PID   TERM, then KILL after a second
#
# Where no namespace can be made, these end the script by the skip rule.
# The caller's clean-up (run_on_exit, tests/support/exit_traps.sh) calls
# test_network_remove, so that nothing stays however the script ends.

test_network_py="$(dirname "${BASH_SOURCE[0]}")/test_network.py"
test_network_prefix=
test_network_namespaces=()

# test_network_call VERB ARGUMENT...: the Python module's VERB; its skip
# (77, with the reason) ends the script as skipped.
test_network_call() {
  local out status=0
  out=$(python3 "$test_network_py" "$@") || status=$?
  if [[ $status -eq 77 ]]; then
    # On standard error: the caller may be capturing standard output.
    echo "$out" >&2
    exit 77
  fi
  [[ -z $out ]] || echo "$out"
  return "$status"
}

test_network_stop_pid() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
}

test_network_begin() {
  test_network_prefix="$1$$"
  test_network_call sweep "$1"
}

test_network_name() { echo "$test_network_prefix-$1"; }

test_network_exec() {
  local ns=$1
  shift
  ip netns exec "$test_network_prefix-$ns" "$@"
}

test_network_namespace() {
  test_network_call namespace "$test_network_prefix" "$1"
  test_network_namespaces+=("$test_network_prefix-$1")
}

test_network_link() { test_network_call link "$test_network_prefix" "$@"; }

test_network_ping_groups() { test_network_call ping-groups "$test_network_prefix" "$@"; }

test_network_build() {
  local names
  names=$(test_network_call build "$test_network_prefix")
  # shellcheck disable=SC2206  # one name a line, none with spaces
  test_network_namespaces+=($names)
}

# Removes by this run's prefix, so that a namespace left half made goes too.
test_network_remove() {
  [[ -z $test_network_prefix ]] || python3 "$test_network_py" remove "$test_network_prefix"
  test_network_namespaces=()
}
