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

# remove_on_exit PATH...: run_on_exit for a script whose only clean-up is
# removing what it made (temporary files and folders).
remove_on_exit() {
  exit_traps_paths=("$@")
  run_on_exit exit_traps_remove_paths
}
# shellcheck disable=SC2317  # reached through the trap
exit_traps_remove_paths() {
  local status=$?
  trap - EXIT HUP INT TERM
  rm -rf -- "${exit_traps_paths[@]}"
  exit "$status"
}
