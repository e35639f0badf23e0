#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The package's post-install script grants cap_net_raw=p to the helper only
# where root alone can change it: run on a stand-in helper at paths of the
# test's own, one row each, it grants in root's folders, also through a
# symlink root owns, and refuses, saying why, through a symlink a user owns
# or a folder others may write (mode 0007 too, whose every bit counts).
#
#   postinst_grant_test.sh POSTINST PROGRAM
#     POSTINST  the package's post-install script (debian/postinst)
#     PROGRAM   any executable to stand for the helper
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true). The user and folders are
# removed on every exit path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../../tests/support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../../tests/support/test_user.sh"

[[ $# -eq 2 ]] || { echo "usage: $0 POSTINST PROGRAM" >&2; exit 2; }
postinst=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "setcap, a test user"
require_tools getcap:libcap2-bin setcap:libcap2-bin
grep -q '^helper=' "$postinst" || fail "$postinst names no helper= to replace"

user=qv-postinst-$$
# /tmp is writable by everyone, so the root-only folders lie in /run.
safe=$(mktemp -d /run/qv-postinst-$$.XXXXXX)
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  remove_test_user "$user"
  rm -rf "$safe"
  exit "$status"
}
run_on_exit cleanup
chmod 755 "$safe"
add_test_user "$user" /nonexistent

# Each row: a name, the helper's path as the script is given it, and what it
# must print (empty: it grants, and prints nothing). The files are made
# below.
mkdir -m 755 "$safe/root" "$safe/others"
chmod 007 "$safe/others"
install -m 755 "$program" "$safe/root/helper"
install -m 755 "$program" "$safe/others/helper"
ln -s "$safe/root" "$safe/root-link"
ln -s "$safe/root" "$safe/user-link"
chown -h "$uid:$gid" "$safe/user-link"
rows=(
  "root_folders:$safe/root/helper:"
  "symlink_root_owns:$safe/root-link/helper:"
  "symlink_a_user_owns:$safe/user-link/helper:$safe/user-link (owned by uid $uid, not root)"
  "folder_of_mode_0007:$safe/others/helper:$safe/others (writable by others than root)"
)
for row in "${rows[@]}"; do
  IFS=: read -r name helper reason <<<"$row"
  setcap -r "$safe/root/helper" "$safe/others/helper" 2>/dev/null || true
  sed "s|^helper=.*|helper=\"$helper\"|" "$postinst" >"$safe/postinst"
  status=0
  sh "$safe/postinst" configure >"$safe/out" 2>&1 || status=$?
  [[ $status -eq 0 ]] || { cat "$safe/out"; fail "$name: the script failed (exit $status)"; }
  granted=$(getcap -r "$safe")
  if [[ -z $reason ]]; then
    [[ $granted == "$safe/root/helper cap_net_raw=p" ]] || { cat "$safe/out"; fail "$name: granted \"$granted\""; }
    [[ ! -s $safe/out ]] || { cat "$safe/out"; fail "$name: it printed something"; }
    echo "PASS: $name: granted"
  else
    [[ -z $granted ]] || fail "$name: granted \"$granted\""
    grep -qF "not granting cap_net_raw to $helper: $reason" "$safe/out" ||
      { cat "$safe/out"; fail "$name: the refusal does not say \"$reason\""; }
    echo "PASS: $name: $(cat "$safe/out")"
  fi
done
