#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's uninstall steps for "cmake --install build-app", taken from
# the README by their marker and run on an install into a staging copy of
# /usr/local that holds the folders Debian's base-files makes there: every
# installed file goes, every folder the install made goes, and the
# base-files folders stay. The steps' paths are pointed at the staging copy
# and their sudo left out, so that no root is needed.
#
#   readme_uninstall_test.sh SOURCE_DIR BUILD_DIR
# Exit codes: 0 passed, 1 failed.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 SOURCE_DIR BUILD_DIR" >&2; exit 2; }
source_dir=$1 build_dir=$2

fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/qv-readme-uninstall.XXXXXX")
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"
remove_on_exit "$work"

steps=$(awk '
  $0 == "<!-- readme-command: uninstall-source -->" { found = 1; next }
  found && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$source_dir/README.md")
[[ -n $steps ]] || fail "the README has no block marked uninstall-source"
# shellcheck disable=SC2016  # the README's own words
as_root='$([ "$(id -u)" = 0 ] || echo sudo) '
[[ $steps == *"$as_root"* ]] || fail "the uninstall steps no longer run as root or through sudo"
prefix=$work/usr/local
steps=${steps//"$as_root"/}
steps=${steps//\/usr\/local/$prefix}
steps=${steps//build-app\/install_manifest.txt/$work/install_manifest.txt}

# What base-files makes in /usr/local, and one file of someone else's.
base_files=(bin etc games include lib man sbin share share/man src)
for folder in "${base_files[@]}"; do mkdir -p "$prefix/$folder"; done
mkdir -p "$prefix/share/applications"
touch "$prefix/share/applications/someone-else.desktop"

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the install failed"; }
cp "$build_dir/install_manifest.txt" "$work/"
[[ $(wc -l <"$work/install_manifest.txt") -ge 5 ]] || fail "the install wrote $(wc -l <"$work/install_manifest.txt") files"

(cd "$work" && bash -euo pipefail -c "$steps") || fail "the uninstall steps failed"

left=$(find "$prefix" -mindepth 1 | sed "s|^$prefix/||" | sort | tr '\n' ' ')
expected="bin etc games include lib man sbin share share/applications share/applications/someone-else.desktop share/man src "
[[ $left == "$expected" ]] || fail "after the uninstall /usr/local holds: $left (expected: $expected)"
echo "PASS: the README's uninstall steps remove every installed file and folder, and keep base-files' folders and others' files"
