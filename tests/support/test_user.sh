# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A normal user made for one test, sourced by the root-only shell tests.
#   add_test_user NAME HOME     creates NAME with its own group, no shell and
#                               HOME as its home (not created); sets uid, gid
#   remove_test_user NAME       ends every process NAME still runs (all of
#                               them started by the test), removes NAME,
#                               the credentials sudo cached for NAME and
#                               NAME's lines in the account files' backups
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
  # sudo keeps a time stamp per user name, also for a refused call, and
  # userdel leaves it: a later user of that name would meet it.
  rm -f "/run/sudo/ts/$1" "/var/lib/sudo/lectured/$1"
  # userdel's backups of the files it changed hold NAME still; they go too.
  # Only NAME's own lines: the backups of every other change stay.
  local backup
  for backup in /etc/passwd- /etc/shadow- /etc/group- /etc/gshadow- /etc/subuid- /etc/subgid-; do
    [[ ! -f $backup ]] || ! grep -q "^$1:" "$backup" || sed -i "/^$1:/d" "$backup"
  done
}
