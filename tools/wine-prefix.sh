# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# A private Wine prefix for one test or stage; sourced, not run. Each user
# makes its own in a temporary folder, so that runs beside each other share
# no wineserver, and removes it on every way out
# (the Python drivers' wine_prefix.py, among the tests' support modules,
# keeps the same rule: change the two together):
#
#   wine_prefix_make NAME     a folder of its own in $wine_dir, named for NAME,
#                             whose prefix/ is the Wine prefix: exports
#                             WINEPREFIX, WINEDEBUG=-all and WINEARCH=win32
#   wine_prefix_boot SECONDS  makes the prefix (wineboot -i) within SECONDS,
#                             without Mono or Gecko; fails when it cannot
#   wine_prefix_remove        ends this prefix's Wine processes and removes
#                             the folder (from a trap; harmless twice)

wine_dir=""

wine_prefix_make() {
  wine_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-$1.XXXXXX")
  export WINEPREFIX="$wine_dir/prefix" WINEDEBUG=-all WINEARCH=win32
}

wine_prefix_boot() {
  # No Mono or Gecko: nothing here needs them, and Wine would offer to
  # fetch them.
  timeout "$1" env WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i </dev/null >/dev/null 2>&1
}

wine_prefix_remove() {
  [[ -n "$wine_dir" ]] || return 0
  # wineserver -k ends the processes of this prefix alone.
  WINEPREFIX="$wine_dir/prefix" wineserver -k 2>/dev/null || true
  rm -rf "$wine_dir"
  wine_dir=""
}
