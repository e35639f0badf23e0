#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the helper takes from the build tree, and what a change by a file's
# owner does to a capability on it:
#   - the helper names no RPATH or RUNPATH, and neither the loader's list
#     (ldd) nor a running helper's mappings hold a file from the build
#     tree other than the helper itself, so nothing the user writes there
#     runs inside a granted copy of it;
#   - the kernel drops the capability from a file when its owner writes to
#     it with write(), and a new file put in its place carries none: each
#     row below grants it to a copy of the helper in a folder of the build
#     tree's file system, has a normal user change the copy one way, and
#     checks. A store through a shared mapping keeps it, though, which is
#     why tools/run never grants a file the user owns (it grants a
#     root-owned copy; packaging/tests/new_user_run_test.sh);
#   - no file in the build tree carries one.
#
#   build_tree_capability_test.sh BUILD_DIR HELPER MAPPINGS_DRIVER
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../support/test_user.sh"

[[ $# -eq 3 ]] || { echo "usage: $0 BUILD_DIR HELPER MAPPINGS_DRIVER" >&2; exit 2; }
build_dir=$(realpath "$1") helper=$(realpath "$2") mappings_driver=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "a test user, setcap"
require_tools getcap:libcap2-bin setcap:libcap2-bin readelf:binutils ldd:libc-bin

user=qv-cap-$$
work=
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  remove_test_user "$user"
  [[ -z $work ]] || rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup

# --- what the helper loads -------------------------------------------------
dynamic=$(readelf -d "$helper")
if grep -E '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then fail "the helper names a library search path"; fi
echo "no RPATH or RUNPATH: $(grep -c '(NEEDED)' <<<"$dynamic") libraries needed by name"

from_tree() { grep -F "$build_dir/" | grep -vxF "$helper" || true; }
libraries=$(ldd "$helper")
echo "--- ldd"; echo "$libraries"
[[ -z $(from_tree <<<"$libraries") ]] || fail "the loader would take a library from the build tree: $(from_tree <<<"$libraries")"
if grep 'not found' <<<"$libraries"; then fail "a library of the helper is not found"; fi

mapped=$("$mappings_driver" "$helper") || fail "could not read a running helper's mappings"
echo "--- files a running helper has mapped"; echo "$mapped"
grep -qxF "$helper" <<<"$mapped" || fail "the mappings do not show the helper itself, so they show nothing"
[[ -z $(from_tree <<<"$mapped") ]] || fail "a running helper has a build-tree file mapped: $(from_tree <<<"$mapped")"

# --- a change by the file's owner drops the capability ---------------------
add_test_user "$user" /nonexistent
# Beside the build tree's files, so that the rows run on its file system.
# The user reaches the folder through its working directory alone, so the
# rows also run from a checkout whose parent folders are closed to others.
work=$(mktemp -d "$build_dir/capability-test.XXXXXX")
chown "$uid:$gid" "$work"
as_user() { (cd "$work" && setpriv --reuid="$uid" --regid="$gid" --clear-groups "$@"); }
size=$(stat -c %s "$helper")

# Each row: a name and what the user does to ./helper, a granted copy.
rows=(
  "rewritten_in_place:cat ./original >./helper"
  "one_byte_overwritten:printf x | dd of=./helper bs=1 seek=$((size - 1)) conv=notrunc status=none"
  "appended_to:printf x >>./helper"
  "replaced_by_a_new_file:cp ./original ./helper.new && mv -f ./helper.new ./helper"
  "removed_and_written_anew:rm -f ./helper && cp ./original ./helper"
)
for row in "${rows[@]}"; do
  name=${row%%:*} change=${row#*:}
  rm -f "$work/helper" "$work/original"
  install -o "$uid" -g "$gid" -m 755 "$helper" "$work/original"
  install -o "$uid" -g "$gid" -m 755 "$helper" "$work/helper"
  setcap cap_net_raw=p "$work/helper"
  getcap "$work/helper" | grep -q 'cap_net_raw=p$' || fail "$name: the grant did not take (a file system without extended attributes?)"
  inode_before=$(stat -c %i "$work/helper")
  as_user sh -c "$change" || fail "$name: the user could not change the file"
  left=$(getcap "$work/helper")
  [[ -z $left ]] || fail "$name: the capability survived: $left"
  echo "PASS: $name (inode $inode_before -> $(stat -c %i "$work/helper")): no capability left"
done
rm -rf "$work"
work=

# --- no other file of the tree carries a capability ------------------------
others=$(getcap -r "$build_dir" 2>/dev/null | grep -vF "$helper " || true)
[[ -z $others ]] || fail "files of the build tree carry a capability: $others"
echo "PASS: the helper loads nothing from the build tree, a change drops its capability, no other file holds one"
