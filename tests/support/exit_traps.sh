# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# run_on_exit and remove_on_exit, which tools/ shares: they live in
# tools/exit_traps.sh, and test scripts source them from here.
# shellcheck source=tools/exit_traps.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/exit_traps.sh"
