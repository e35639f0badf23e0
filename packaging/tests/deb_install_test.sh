#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the built .deb with apt, as a user would, and checks that the
# postinst granted cap_net_raw=p to the ICMP helper and to no other file of
# the package, that it honours a dpkg-statoverride, and that the desktop
# files landed. Leaves the package installed for the ping tests; deb_remove_test.sh
# removes it (ctest runs it after them, however they end).
#
#   deb_install_test.sh OUT_DIR PROGRAM HELPER APP_ID
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"

[[ $# -eq 4 ]] || { echo "usage: $0 OUT_DIR PROGRAM HELPER APP_ID" >&2; exit 2; }
out_dir=$1 program=$2 helper=$3 app_id=$4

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

[[ -x $program && -x $helper ]] || fail "$program or $helper is not installed"
caps=$(getcap "$helper")
[[ $caps =~ cap_net_raw=p$ ]] || fail "after install, getcap says \"$caps\" for the helper"
# Every file of the package: the helper alone carries a capability.
mapfile -t files < <(dpkg -L quorvale)
granted=$(for file in "${files[@]}"; do [[ -f $file ]] && getcap "$file"; done)
[[ $granted == "$caps" ]] || fail "capabilities on the package's files: \"$granted\""
for file in "${files[@]}"; do
  [[ ! -f $file || (! -u $file && ! -g $file) ]] || fail "$file is set-uid or set-gid"
done
echo "installed: $caps (and no other file with a capability)"

# An administrator's dpkg-statoverride on the helper stands, as for
# iputils-ping: dpkg gives the helper the override's owner and mode when it
# unpacks the package again, and postinst grants nothing. Once the override
# is removed, the next install grants again.
deb=$(realpath "${debs[0]}")
dpkg-statoverride --add root root 0750 "$helper"
# shellcheck disable=SC2317  # reached through the trap
remove_statoverride() {
  local status=$?
  trap - EXIT HUP INT TERM
  dpkg-statoverride --remove "$helper" 2>/dev/null || true
  exit "$status"
}
run_on_exit remove_statoverride
dpkg -i "$deb" </dev/null >statoverride.log 2>&1 || { tail -n 30 statoverride.log; fail "dpkg -i with a statoverride failed"; }
[[ $(stat -c '%U %G %a' "$helper") == "root root 750" ]] ||
  fail "with a statoverride the helper is $(stat -c '%U %G %a' "$helper"), not root root 750"
[[ -z $(getcap "$helper") ]] || fail "postinst granted \"$(getcap "$helper")\" despite a dpkg-statoverride"
dpkg-statoverride --remove "$helper"
trap - EXIT HUP INT TERM
dpkg -i "$deb" </dev/null >reinstall.log 2>&1 || { tail -n 30 reinstall.log; fail "dpkg -i without the statoverride failed"; }
[[ $(stat -c '%U %G %a' "$helper") == "root root 755" ]] || fail "the helper is $(stat -c '%U %G %a' "$helper")"
[[ $(getcap "$helper") == "$helper cap_net_raw=p" ]] || fail "postinst did not grant the capability again"
echo "a dpkg-statoverride on the helper stands: its mode, and no capability"

for file in "/usr/share/applications/$app_id.desktop" \
            "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
            "/usr/share/icons/hicolor/"{16x16,32x32,64x64,128x128}"/apps/$app_id.png" \
            "/usr/share/metainfo/$app_id.metainfo.xml"; do
  [[ -f $file ]] || fail "missing $file"
done
desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "the installed desktop entry does not validate"
echo "PASS: the package installs and only its ICMP helper carries cap_net_raw=p"
