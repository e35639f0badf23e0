# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Clean-up that runs however a script ends.
#
#   run_on_exit FUNCTION
#
# FUNCTION runs when the script exits, and when HUP, INT or TERM arrives:
# those end the script with the status a shell gives them (129, 130, 143),
# which FUNCTION finds in $? as it starts. Without these traps bash runs no
# EXIT trap on a signal it does not handle, and what the script made stays.
# FUNCTION should begin with "trap - EXIT HUP INT TERM", so that it runs once.
run_on_exit() {
  # shellcheck disable=SC2064  # the function's name is fixed now
  trap "$1" EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}
