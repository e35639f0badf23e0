#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the install step's capability grant. A direct install by root
# into folders only root can write gives cap_net_raw=p to the ICMP helper
# and to no other file; into a folder a normal user owns it grants nothing
# and prints the setcap line and why; so does a prefix in a folder others
# may write, one reached through a symlink (the user's, or root's to a
# folder of root's or of the user's), and a folder whose mode has no owner
# digits (0000, 0007); a staged install (DESTDIR) grants nothing. Nothing is
# ever set-uid.
#
#   install_capability_test.sh BUILD_DIR HELPER
#     HELPER  the helper's path relative to the prefix
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or getcap missing;
# reason printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$(dirname "$0")/../../tests/support/test_user.sh"

[[ $# -eq 2 ]] || { echo "usage: $0 BUILD_DIR HELPER" >&2; exit 2; }
build_dir=$1 helper=$2

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "the grant happens only for root"
require_tools getcap:libcap2-bin

# /tmp is writable by everyone, so the root-only prefix lies in /run.
safe=$(mktemp -d /run/qv-install-cap-$$.XXXXXX)
user=qv-cap-$$
# The user and the folder go on every way out: ctest's time-out and Ctrl-C
# end the test with a signal, which without a trap of its own would skip
# the EXIT trap.
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  rm -rf "$safe"
  remove_test_user "$user"
  exit "$status"
}
run_on_exit cleanup
chmod 755 "$safe"

no_setuid() {
  [[ -z $(find "$1" -perm /6000) ]] || fail "set-uid or set-gid files under $1: $(find "$1" -perm /6000)"
}

# Root's own prefix: the helper alone gets cap_net_raw, in its permitted set.
cmake --install "$build_dir" --prefix "$safe/direct" >"$safe/direct.log" 2>&1 ||
  { cat "$safe/direct.log"; fail "cmake --install failed"; }
granted=$(getcap -r "$safe/direct")
[[ $granted == "$safe/direct/$helper cap_net_raw=p" ]] ||
  { cat "$safe/direct.log"; fail "root-only prefix: getcap -r says \"$granted\""; }
no_setuid "$safe/direct"
echo "root-only prefix: $granted"

# A prefix inside a folder a normal user owns: that user could swap the
# helper, so nothing is granted and the command to run is printed.
add_test_user "$user" /nonexistent
mkdir -m 755 "$safe/home"
chown "$user:" "$safe/home"
cmake --install "$build_dir" --prefix "$safe/home/prefix" >"$safe/user.log" 2>&1 ||
  { cat "$safe/user.log"; fail "cmake --install into the user's folder failed"; }
granted=$(getcap -r "$safe/home/prefix")
[[ -z $granted ]] || fail "user-owned prefix: getcap -r says \"$granted\""
grep -qF "$safe/home: owned by uid $(id -u "$user"), neither root nor the running user" "$safe/user.log" || { cat "$safe/user.log"; fail "the reason was not printed"; }
grep -q "setcap cap_net_raw=p $safe/home/prefix/$helper" "$safe/user.log" ||
  { cat "$safe/user.log"; fail "the setcap command was not printed"; }
no_setuid "$safe/home/prefix"
echo "user-owned prefix: no capability; said why and what to run"

# A group-writable folder on the way is refused as well.
mkdir -m 775 "$safe/shared"
cmake --install "$build_dir" --prefix "$safe/shared/prefix" >"$safe/shared.log" 2>&1
[[ -z $(getcap -r "$safe/shared/prefix") ]] || fail "group-writable folder: a capability was granted"
grep -qF "$safe/shared: writable by its group (mode 0775)" "$safe/shared.log" || { cat "$safe/shared.log"; fail "no reason printed"; }
echo "group-writable folder on the way: no capability"

# Prefixes that root's install must refuse, each named, with the reason it
# must print. Each row's folder is made by a function of the same name.
user_symlink_to_root_folder() {
  # The user could point the symlink elsewhere between check and grant.
  mkdir -m 755 "$safe/target"
  ln -s "$safe/target" "$safe/link"
  chown -h "$user:" "$safe/link"
  echo "$safe/link/prefix"
}
root_symlink_to_root_folder() {
  # Only root can change it, but the window runs nothing through a link
  # either: one rule for both.
  mkdir -m 755 "$safe/root-target"
  ln -s "$safe/root-target" "$safe/root-link-to-root"
  echo "$safe/root-link-to-root/prefix"
}
symlink_to_user_folder() {
  mkdir -m 755 "$safe/user-target"
  chown "$user:" "$safe/user-target"
  ln -s "$safe/user-target" "$safe/root-link"
  echo "$safe/root-link/prefix"
}
user_folder_0700() {
  mkdir -m 700 "$safe/closed"
  chown "$user:" "$safe/closed"
  echo "$safe/closed/prefix"
}
user_folder_0000() {
  mkdir -m 000 "$safe/shut"
  chown "$user:" "$safe/shut"
  echo "$safe/shut/prefix"
}
root_folder_0007() {
  mkdir -m 007 "$safe/others"
  echo "$safe/others/prefix"
}
not_root="neither root nor the running user"
refused_prefixes=(
  "user_symlink_to_root_folder:link: a symbolic link"
  "root_symlink_to_root_folder:root-link-to-root: a symbolic link"
  "symlink_to_user_folder:root-link: a symbolic link"
  "user_folder_0700:closed: owned by uid $(id -u "$user"), $not_root"
  "user_folder_0000:shut: owned by uid $(id -u "$user"), $not_root"
  "root_folder_0007:others: writable by others (mode 0007)"
)
for row in "${refused_prefixes[@]}"; do
  name=${row%%:*} reason=${row#*:}
  prefix=$($name)
  status=0
  cmake --install "$build_dir" --prefix "$prefix" >"$safe/$name.log" 2>&1 || status=$?
  [[ $status -eq 0 ]] || { cat "$safe/$name.log"; fail "$name: cmake --install failed (exit $status)"; }
  granted=$(getcap -r "$safe" 2>/dev/null | grep -vF "$safe/direct/" || true)
  [[ -z $granted ]] || fail "$name: a capability was granted: $granted"
  grep -qF "Not granting cap_net_raw to $prefix/$helper: $safe/$reason" "$safe/$name.log" ||
    { cat "$safe/$name.log"; fail "$name: the refusal does not say \"$safe/$reason\""; }
  echo "refused, as it must be: $name"
done

DESTDIR=$safe/staged cmake --install "$build_dir" --prefix /usr >/dev/null
[[ -z $(getcap -r "$safe/staged") ]] || fail "staged install granted \"$(getcap -r "$safe/staged")\""
echo "staged install: no capability"
echo "PASS: the helper alone gets cap_net_raw=p, and only from a direct root install into root's folders"
