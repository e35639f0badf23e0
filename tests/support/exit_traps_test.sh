#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run_on_exit: the clean-up runs once, with the status the script ends
# with, whether it exits on its own or is ended by HUP, INT or TERM; each
# row a small script of its own that records what its clean-up saw.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-exit-traps.XXXXXX")
# shellcheck source=tests/support/exit_traps.sh
source "$here/exit_traps.sh"
remove_on_exit "$work"

cat >"$work/script" <<SCRIPT
set -euo pipefail
source "$here/exit_traps.sh"
cleanup() {
  local status=\$?
  trap - EXIT INT TERM HUP
  echo "cleanup \$status" >>"$work/seen"
  exit "\$status"
}
run_on_exit cleanup
case "\$1" in
  exit) exit 3 ;;
  signal) touch "$work/ready"; for ((i = 0; i < 200; i++)); do sleep 0.1; done ;;
esac
SCRIPT

# Each row: name, how the script ends, the status it must end with.
cases=(
  "own_exit exit 3"
  "hang_up HUP 129"
  "interrupt INT 130"
  "terminate TERM 143"
)
for row in "${cases[@]}"; do
  read -r name how expected <<<"$row"
  rm -f "$work/seen" "$work/ready"
  status=0
  if [[ $how == exit ]]; then
    bash "$work/script" exit || status=$?
  else
    # With job control on, the script is not started with SIGINT ignored,
    # as a shell's background commands otherwise are.
    set -m
    bash "$work/script" signal &
    pid=$!
    set +m
    for ((i = 0; i < 100; i++)); do
      [[ -e $work/ready ]] && break
      sleep 0.05
    done
    [[ -e $work/ready ]] || { kill -KILL "$pid"; fail "$name: the script never started"; }
    kill -s "$how" "$pid"
    wait "$pid" || status=$?
  fi
  [[ $status -eq $expected ]] || fail "$name: the script ended with $status, not $expected"
  [[ $(cat "$work/seen" 2>/dev/null) == "cleanup $expected" ]] ||
    fail "$name: the clean-up saw \"$(cat "$work/seen" 2>/dev/null)\", not one run with $expected"
  echo "PASS: $name: the clean-up ran once with status $expected"
done

# remove_on_exit: what the script made is gone however it ends, and the
# script ends with its own status.
cat >"$work/removing" <<SCRIPT
set -euo pipefail
source "$here/exit_traps.sh"
made=\$(mktemp -d "$work/made.XXXXXX")
touch "\$made/file" "$work/made-file"
remove_on_exit "\$made" "$work/made-file"
case "\$1" in
  exit) exit 3 ;;
  signal) touch "$work/ready"; for ((i = 0; i < 200; i++)); do sleep 0.1; done ;;
esac
SCRIPT
for row in "own_exit exit 3" "terminate TERM 143"; do
  read -r name how expected <<<"$row"
  rm -f "$work/ready"
  status=0
  if [[ $how == exit ]]; then
    bash "$work/removing" exit || status=$?
  else
    bash "$work/removing" signal &
    pid=$!
    for ((i = 0; i < 100; i++)); do
      [[ -e $work/ready ]] && break
      sleep 0.05
    done
    [[ -e $work/ready ]] || { kill -KILL "$pid"; fail "remove_on_exit $name: the script never started"; }
    kill -s "$how" "$pid"
    wait "$pid" || status=$?
  fi
  [[ $status -eq $expected ]] || fail "remove_on_exit $name: the script ended with $status, not $expected"
  left=$(cd "$work" && echo made*)
  [[ $left == "made*" ]] || fail "remove_on_exit $name: $left stayed"
  echo "PASS: remove_on_exit $name: what the script made is gone, status $expected"
done
