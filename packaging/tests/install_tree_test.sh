#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a staging tree (DESTDIR) and checks that the tree
# holds every file a desktop needs, that the files name each other rightly,
# and that nothing is set-uid. A staged install grants no capability: that
# is the package's postinst's work.
#
#   install_tree_test.sh BUILD_DIR APP_ID HELPER
#     HELPER  the helper's path relative to the prefix
# Exit codes: 0 passed, 1 failed, 77 skipped (getcap missing; reason
# printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"

[[ $# -eq 3 ]] || { echo "usage: $0 BUILD_DIR APP_ID HELPER" >&2; exit 2; }
build_dir=$1 app_id=$2 helper=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
require_tools getcap:libcap2-bin file:file

stage=$(mktemp -d /tmp/qv-install-tree.XXXXXX)
remove_on_exit "$stage"

DESTDIR=$stage cmake --install "$build_dir" --prefix /usr >/dev/null
root=$stage/usr

expected=(
  "bin/quorvale"
  "$helper"
  "share/applications/$app_id.desktop"
  "share/icons/hicolor/scalable/apps/$app_id.svg"
  "share/icons/hicolor/16x16/apps/$app_id.png"
  "share/icons/hicolor/32x32/apps/$app_id.png"
  "share/icons/hicolor/64x64/apps/$app_id.png"
  "share/icons/hicolor/128x128/apps/$app_id.png"
  "share/metainfo/$app_id.metainfo.xml"
  "share/man/man1/quorvale.1"
)
for file in "${expected[@]}"; do
  [[ -f $root/$file ]] || fail "missing $file"
  echo "installed: $file"
done
[[ -x $root/bin/quorvale ]] || fail "bin/quorvale is not executable"
[[ -x $root/$helper ]] || fail "$helper is not executable"

privileged=$(find "$root" -perm /6000)
[[ -z $privileged ]] || fail "set-uid or set-gid files: $privileged"
[[ -z $(getcap -r "$root") ]] || fail "a staged install granted a capability: $(getcap -r "$root")"

# Nothing else: no build tool (such as the install step's
# trusted_file_check) is installed.
others=$(cd "$root" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[[ -z $others ]] || fail "installed besides the expected files: $others"
# The build tree holds the window and the helper as the install does, so
# that the window finds its helper the same way in both.
[[ -x $build_dir/bin/quorvale && -x $build_dir/$helper ]] ||
  fail "the build tree has no bin/quorvale and $helper side by side, as installed"
echo "only the expected files; the build tree lays out bin/quorvale and $helper as installed"

# The menu entry starts the installed program and shows the installed icon;
# the metainfo points at the menu entry.
desktop=$root/share/applications/$app_id.desktop
grep -q -x 'Exec=quorvale' "$desktop" || fail "the desktop entry does not run quorvale"
grep -q -x "Icon=$app_id" "$desktop" || fail "the desktop entry's icon is not $app_id"
grep -q -x 'Categories=.*Network;.*' "$desktop" || fail "the desktop entry is not in the Network category"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" \
  "$root/share/metainfo/$app_id.metainfo.xml" || fail "the metainfo does not launch $app_id.desktop"
grep -q '<svg' "$root/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "the icon is not an SVG"
# Each fixed size is a PNG of the size its folder names.
for size in 16 32 64 128; do
  png=$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png
  [[ $(file -b "$png") == "PNG image data, $size x $size,"* ]] || fail "$png is not a $size x $size PNG: $(file -b "$png")"
done
echo "PASS: install tree complete"
