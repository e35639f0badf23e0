#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The step that tools/run has root run to grant a build tree's helper
# (tools/grant-build-helper), called as sudo would call it for a normal
# user (SUDO_UID), with what a hostile caller could hand it. It grants only
# a root-owned copy of the caller's own executable whose digest the caller
# named, in the grant folder, and refuses, saying why, anything else: a
# symlink, another user's file, a file others may write, a file that is not
# executable, a device node, a digest of something else; and it refuses to
# work at all from a folder others may change. A new grant for a build
# tree replaces its copy, and copies whose build tree is gone are removed.
#
#   grant_step_test.sh GRANT_STEP PROGRAM
#     GRANT_STEP  tools/grant-build-helper
#     PROGRAM     any executable to stand for a build's helper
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

[[ $# -eq 2 ]] || { echo "usage: $0 GRANT_STEP PROGRAM" >&2; exit 2; }
step_source=$1 program=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "a test user, a root-owned grant folder"
require_tools getcap:libcap2-bin /usr/bin/python3:python3

user=qv-step-$$
grants=/run/qv-grant-step-$$
work=$(mktemp -d /tmp/qv-step-XXXXXX)
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  remove_test_user "$user"
  rm -rf "$grants" "$work"
  exit "$status"
}
run_on_exit cleanup

add_test_user "$user" /nonexistent
chmod 755 "$work"
install -m 755 -d "$grants"
install -m 755 "$step_source" "$grants/grant-build-helper"
step=$grants/grant-build-helper
mkdir -m 755 "$work/tree"
chown "$uid:$gid" "$work/tree"
digest() { sha256sum <"$1" | cut -d ' ' -f 1; }
# The step as root, called for the test user; its output in $work/out.
as_callers_root() { SUDO_UID=$uid "$@" >"$work/out" 2>&1; }

# --- what it grants -----------------------------------------------------------
build=$work/tree/quorvale-icmp-helper
install -o "$uid" -g "$gid" -m 755 "$program" "$build"
as_callers_root "$step" "$build" "$(digest "$build")" || { cat "$work/out"; fail "the caller's own build was refused"; }
copy=$(tail -n 1 "$work/out")
[[ $copy == "$grants/$uid/"*/quorvale-icmp-helper ]] || fail "the copy is at \"$copy\""
[[ $(stat -c '%u %g %a' "$copy") == "0 0 755" ]] || fail "the copy is $(stat -c '%U:%G %a' "$copy")"
cmp -s "$copy" "$build" || fail "the copy is not the caller's build"
[[ $(getcap -r "$work" "$grants") == "$copy cap_net_raw=p" ]] ||
  fail "the capabilities are \"$(getcap -r "$work" "$grants")\", not the copy's alone"
echo "PASS: the caller's build: a root-owned copy alone holds cap_net_raw=p ($copy)"

# --- what it refuses ----------------------------------------------------------
# Each row: a name, the source handed over, the digest named, and what the
# refusal must say. Made by the user, except where root's file is needed.
ln -s "$build" "$work/tree/link"
install -o 0 -g 0 -m 755 "$program" "$work/tree/roots"
install -o "$uid" -g "$gid" -m 775 "$program" "$work/tree/group-writable"
install -o "$uid" -g "$gid" -m 644 "$program" "$work/tree/not-executable"
ln -s /dev "$work/tree/devices"
chown -h "$uid:$gid" "$work/tree/link" "$work/tree/devices"
refusals=(
  "symlink_to_the_build:$work/tree/link:$(digest "$build"):is a symlink"
  "roots_file:$work/tree/roots:$(digest "$program"):is owned by uid 0, not by you (uid $uid)"
  "group_writable:$work/tree/group-writable:$(digest "$program"):is writable by group or others"
  "not_executable:$work/tree/not-executable:$(digest "$program"):is not executable"
  "device_node:$work/tree/devices/zero:$(digest "$program"):is not a regular file"
  "digest_of_something_else:$build:$(digest /dev/null):is not the file you checked"
)
for row in "${refusals[@]}"; do
  IFS=: read -r name source sum reason <<<"$row"
  if as_callers_root "$step" "$source" "$sum"; then fail "$name: granted"; fi
  grep -qF "not granted: $source $reason" "$work/out" || { cat "$work/out"; fail "$name: the refusal does not say \"$reason\""; }
  [[ $(getcap -r "$work" "$grants") == "$copy cap_net_raw=p" ]] || fail "$name: the capabilities are now \"$(getcap -r "$work" "$grants")\""
  echo "PASS: refused $name: $(cat "$work/out")"
done
if SUDO_UID="" "$step" "$build" "$(digest "$build")" >"$work/out" 2>&1 || ! grep -q 'through sudo' "$work/out"; then
  fail "without a caller it did not refuse: $(cat "$work/out")"
fi
echo "PASS: refused without a caller"

# --- from a folder others may change, it does nothing -------------------------
# A folder of the user's inside root's own, so that it is the one refused.
users_folder=$grants/users-folder
mkdir -m 755 "$users_folder"
chown "$uid:$gid" "$users_folder"
install -m 755 "$step_source" "$users_folder/grant-build-helper"
if as_callers_root "$users_folder/grant-build-helper" "$build" "$(digest "$build")"; then
  fail "the step granted from a folder the user owns"
fi
grep -qF "$users_folder is owned by uid $uid, not root" "$work/out" || { cat "$work/out"; fail "no reason given"; }
[[ -z $(find "$users_folder" -mindepth 1 -not -name grant-build-helper) ]] || fail "it made copies in the user's folder"
echo "PASS: from a user's folder it refused: $(cat "$work/out")"

# --- a new grant replaces the copy; a gone build tree's copy is removed -------
install -o "$uid" -g "$gid" -m 755 /usr/bin/true "$build"
as_callers_root "$step" "$build" "$(digest "$build")" || { cat "$work/out"; fail "the new build was refused"; }
[[ $(tail -n 1 "$work/out") == "$copy" ]] || fail "the new grant went to $(tail -n 1 "$work/out"), not $copy"
cmp -s "$copy" /usr/bin/true || fail "the copy was not replaced by the new build"
mkdir -m 755 "$work/other-tree"
other=$work/other-tree/quorvale-icmp-helper
install -o "$uid" -g "$gid" -m 755 "$program" "$other"
as_callers_root "$step" "$other" "$(digest "$other")" || { cat "$work/out"; fail "the second tree was refused"; }
other_copy=$(tail -n 1 "$work/out")
[[ -e $copy && $other_copy != "$copy" ]] || fail "a second build tree did not get a copy of its own beside the first"
rm -rf "$work/tree"
as_callers_root "$step" "$other" "$(digest "$other")" || { cat "$work/out"; fail "the second tree was refused again"; }
[[ ! -e $copy && ! -e $(dirname "$copy") ]] || fail "the copy of a build tree that is gone was kept: $copy"
[[ $(getcap -r "$work" "$grants") == "$other_copy cap_net_raw=p" ]] ||
  fail "the capabilities are \"$(getcap -r "$work" "$grants")\""
echo "PASS: a new grant replaces a tree's copy, each tree has its own, and a gone tree's copy is removed"
