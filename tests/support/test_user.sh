# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A normal user made for one test, sourced by the root-only shell tests;
# the work is test_users.py's, which the Python tests use directly.
#   add_test_user NAME HOME     creates NAME with its own group, no shell and
#                               HOME as its home (not created); sets uid, gid
#   remove_test_user NAME       ends every process NAME still runs (all of
#                               them started by the test), removes NAME,
#                               the credentials sudo cached for NAME and
#                               NAME's lines in the account files' backups
# uid and gid are set for the sourcing script.
test_users_py="$(dirname "${BASH_SOURCE[0]}")/test_users.py"

# shellcheck disable=SC2034
add_test_user() {
  local ids
  ids=$(python3 "$test_users_py" add "$1" "$2") || return 1
  read -r uid gid <<<"$ids"
}

remove_test_user() {
  python3 "$test_users_py" remove "$1"
}
