# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A normal user made for one test, sourced by the root-only shell tests.
#   add_test_user NAME HOME     creates NAME with its own group, no shell and
#                               HOME as its home (not created); sets uid, gid
#   remove_test_user NAME       ends every process NAME still runs (all of
#                               them started by the test) and removes NAME
# uid and gid are set for the sourcing script.
# shellcheck disable=SC2034
add_test_user() {
  useradd --no-log-init --no-create-home --home-dir "$2" --shell /usr/sbin/nologin --user-group "$1"
  uid=$(id -u "$1")
  gid=$(id -g "$1")
  if [[ $uid -eq 0 ]]; then
    echo "FAIL: the test user got uid 0" >&2
    return 1
  fi
}

remove_test_user() {
  id -u "$1" >/dev/null 2>&1 || return 0
  local pid
  for pid in $(pgrep -u "$1" || true); do kill -KILL "$pid" 2>/dev/null || true; done
  # A process just killed may still hold the user for a moment.
  userdel "$1" 2>/dev/null || { sleep 1; userdel "$1" || echo "cleanup: could not remove user $1" >&2; }
}
