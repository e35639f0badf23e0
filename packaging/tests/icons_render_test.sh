#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The committed PNGs of packaging/icons/ are what render-icons makes of the
# SVG now, byte for byte: an SVG changed without rendering its sizes again
# (the window's built-in icon and the icon theme's fixed sizes) fails here.
#
#   icons_render_test.sh ICON_DIR SIZE...
# Exit codes: 0 passed, 1 failed, 77 skipped (rsvg-convert missing; reason
# printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"

[[ $# -ge 2 ]] || { echo "usage: $0 ICON_DIR SIZE..." >&2; exit 2; }
icon_dir=$1
shift

fail() { echo "FAIL: $*" >&2; exit 1; }
require_tools rsvg-convert:librsvg2-bin cmp:diffutils

rendered=$(mktemp -d /tmp/qv-icons-render.XXXXXX)
remove_on_exit "$rendered"

"$icon_dir/render-icons" "$rendered" "$@" || fail "render-icons failed"
for size in "$@"; do
  name=${size}x${size}.png
  cmp -s "$icon_dir/$name" "$rendered/$name" ||
    fail "$icon_dir/$name differs from the SVG's rendering: run $icon_dir/render-icons and commit the PNGs"
  echo "up to date: $name"
done
echo "PASS: the committed icons are the SVG's rendering"
