# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The skip rule of the test scripts, which tools/ shares: it lives in
# tools/skip.sh, and test scripts source it from here.
# shellcheck source=tools/skip.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/skip.sh"
