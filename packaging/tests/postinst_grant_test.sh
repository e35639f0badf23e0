#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's post-install script, on a stand-in helper at a path of the
# test's own, one row per case: on configure it grants cap_net_raw=p and
# prints nothing; an administrator's dpkg-statoverride for the helper
# stands, and nothing is granted; without setcap, or where setcap fails,
# it grants nothing, says so, and still succeeds; on any other call it
# does nothing. dpkg-statoverride and setcap are stand-ins on PATH where a
# row needs them, so that the test leaves dpkg's database as it was.
#
#   postinst_grant_test.sh POSTINST PROGRAM
#     POSTINST  the package's post-install script (debian/postinst)
#     PROGRAM   any executable to stand for the helper
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true). The folders are removed on
# every exit path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../../tests/support/exit_traps.sh"

[[ $# -eq 2 ]] || { echo "usage: $0 POSTINST PROGRAM" >&2; exit 2; }
postinst=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "setcap"
require_tools getcap:libcap2-bin setcap:libcap2-bin
grep -q '^helper=' "$postinst" || fail "$postinst names no helper= to replace"

# /tmp is writable by everyone, so the folders lie in /run.
safe=$(mktemp -d /run/qv-postinst-$$.XXXXXX)
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  rm -rf "$safe"
  exit "$status"
}
run_on_exit cleanup
chmod 755 "$safe"
helper=$safe/root/quorvale-icmp-helper
mkdir -m 755 "$safe/root"
install -m 755 "$program" "$helper"
sed "s|^helper=.*|helper=\"$helper\"|" "$postinst" >"$safe/postinst"

# The commands each row's PATH offers: the real ones, or stand-ins.
tools() {
  local bin=$safe/bin-$1
  mkdir -p "$bin"
  for tool in sh dirname; do ln -sf "$(command -v "$tool")" "$bin/$tool"; done
  printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-statoverride"    # no override
  ln -sf "$(command -v setcap)" "$bin/setcap"
  case $1 in
    override) printf '#!/bin/sh\necho "root root 0755 %s"\n' "$helper" >"$bin/dpkg-statoverride" ;;
    no-setcap) rm "$bin/setcap" ;;
    setcap-fails) rm "$bin/setcap"; printf '#!/bin/sh\necho "Failed to set capabilities" >&2\nexit 1\n' >"$bin/setcap" ;;
  esac
  chmod 755 "$bin/dpkg-statoverride" "$bin/setcap" 2>/dev/null || true
  echo "$bin"
}

# Each row: a name, the tools, the script's argument, whether it grants, and
# what it prints on stderr (empty: nothing).
no_range="pinging needs net.ipv4.ping_group_range to include the user's group"
rows=(
  "configure|real|configure|yes|"
  "statoverride_stands|override|configure|no|"
  "setcap_missing|no-setcap|configure|no|Setcap is not installed: $no_range"
  "setcap_fails|setcap-fails|configure|no|Setcap failed on $helper: $no_range"
  "abort_upgrade|real|abort-upgrade|no|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name kind argument grants said <<<"$row"
  setcap -r "$helper" 2>/dev/null || true
  bin=$(tools "$kind")
  status=0
  env -i PATH="$bin" sh "$safe/postinst" "$argument" >"$safe/out" 2>"$safe/err" || status=$?
  [[ $status -eq 0 ]] || { cat "$safe/err"; fail "$name: the script failed (exit $status)"; }
  granted=$(getcap "$helper")
  if [[ $grants == yes ]]; then
    [[ $granted == "$helper cap_net_raw=p" ]] || fail "$name: getcap says \"$granted\""
  else
    [[ -z $granted ]] || fail "$name: granted \"$granted\""
  fi
  [[ ! -s $safe/out ]] || fail "$name: it printed on stdout: $(cat "$safe/out")"
  [[ $(grep -v 'Failed to set capabilities' "$safe/err" || true) == "$said" ]] ||
    fail "$name: stderr is \"$(cat "$safe/err")\", not \"$said\""
  echo "PASS: $name"
done
[[ -z $(find "$safe" -perm /6000) ]] || fail "a file is set-uid or set-gid: $(find "$safe" -perm /6000)"
echo "PASS"
