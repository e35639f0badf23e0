#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the install step's capability grant: a direct install by root
# gives the program cap_net_raw+ep (and never set-uid); a staged install
# (DESTDIR) gives it nothing.
#
#   install_capability_test.sh BUILD_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or getcap missing;
# reason printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build_dir=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "the grant happens only for root"
require_tools getcap:libcap2-bin

work=$(mktemp -d /tmp/qv-install-cap.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/direct" >"$work/direct.log"
program=$work/direct/bin/quorvale
caps=$(getcap "$program")
[[ $caps =~ cap_net_raw[=+]ep$ ]] || { cat "$work/direct.log"; fail "direct install as root: getcap says \"$caps\""; }
[[ ! -u $program && ! -g $program ]] || fail "direct install made the program set-uid or set-gid"
echo "direct install as root: $caps"

DESTDIR=$work/staged cmake --install "$build_dir" --prefix /usr >/dev/null
caps=$(getcap "$work/staged/usr/bin/quorvale")
[[ -z $caps ]] || fail "staged install granted \"$caps\""
echo "staged install: no capability"
echo "PASS: capability granted exactly by a direct root install"
