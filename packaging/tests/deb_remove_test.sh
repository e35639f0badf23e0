#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Purges the package the install test put on the machine and checks that
# its files are gone, so that no file it granted cap_net_raw is left.
#
#   deb_remove_test.sh PROGRAM
# Exit codes: 0 passed, 1 failed, 77 skipped (not root; reason printed; a
# failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 PROGRAM" >&2; exit 2; }
program=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "apt-get purge"

log=$(mktemp /tmp/qv-deb-remove.XXXXXX)
remove_on_exit "$log"

if ! dpkg-query -W -f='${Status}' quorvale 2>/dev/null | grep -q 'install ok'; then
  echo "quorvale is not installed: nothing to remove"
  exit 0
fi
mapfile -t files < <(dpkg -L quorvale)
DEBIAN_FRONTEND=noninteractive apt-get purge -y -o DPkg::Lock::Timeout=60 quorvale \
  </dev/null >"$log" 2>&1 || { tail -n 30 "$log"; fail "apt-get purge quorvale failed"; }
[[ ! -e $program ]] || fail "$program is still there after purge"
for file in "${files[@]}"; do
  [[ -d $file || ! -e $file ]] || fail "$file is still there after purge"
done
[[ ! -e /usr/libexec/quorvale ]] || fail "/usr/libexec/quorvale is still there after purge"
echo "PASS: quorvale purged, none of its ${#files[@]} files left"
