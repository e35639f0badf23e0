#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built .deb with apt, as a user would, and checks that the
# postinst granted the program cap_net_raw+ep and that the desktop files
# landed. Leaves the package installed for the ping tests; deb_remove_test.sh
# removes it (ctest runs it after them, however they end).
#
#   deb_install_test.sh OUT_DIR PROGRAM APP_ID
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"

[[ $# -eq 3 ]] || { echo "usage: $0 OUT_DIR PROGRAM APP_ID" >&2; exit 2; }
out_dir=$1 program=$2 app_id=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "apt-get install"
require_tools getcap:libcap2-bin desktop-file-validate:desktop-file-utils

shopt -s nullglob
cd "$out_dir"
debs=(./quorvale_*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one quorvale_*.deb in $out_dir (run deb_build_test.sh first)"
if dpkg-query -W -f='${Status}' quorvale 2>/dev/null | grep -q 'install ok installed'; then
  echo "note: a quorvale package was installed already; it is replaced and then removed"
fi

DEBIAN_FRONTEND=noninteractive apt-get install -y -o DPkg::Lock::Timeout=60 "${debs[0]}" </dev/null >apt-install.log 2>&1 ||
  { tail -n 30 apt-install.log; fail "apt-get install ${debs[0]} failed"; }
dpkg-query -W -f='${Status}' quorvale | grep -q 'install ok installed' || fail "dpkg does not list quorvale as installed"

caps=$(getcap "$program")
[[ $caps =~ cap_net_raw[=+]ep$ ]] || fail "after install, getcap says \"$caps\""
[[ ! -u $program && ! -g $program ]] || fail "$program is set-uid or set-gid"
echo "installed: $caps"

for file in "/usr/share/applications/$app_id.desktop" \
            "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
            "/usr/share/metainfo/$app_id.metainfo.xml"; do
  [[ -f $file ]] || fail "missing $file"
done
desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "the installed desktop entry does not validate"
echo "PASS: the package installs and its program carries cap_net_raw+ep"
