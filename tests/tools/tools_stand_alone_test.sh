#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The product's tools stand on their own: no file under tools/ names
# tests/support, sources a shell file from a tests/ folder, or puts one on
# Python's module path. Running a test program (tools/test-windows runs the
# Windows tests) is a tool's job and allowed. The rule is checked first on
# a table of lines it must and must not flag, then on tools/.
#
#   tools_stand_alone_test.sh [FOLDER]     (default: this checkout's tools/)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tools_dir=${1:-$(cd "$here/../../tools" && pwd)}

# offences FOLDER: "FILE:LINE: WHY: TEXT" for each offending line of a text
# file below FOLDER, FILE starting with FOLDER's own name.
offences() {
  local rule why
  # why|extended regular expression
  while IFS='|' read -r why rule; do
    (cd "$1/.." && grep -rnIE -- "$rule" "$(basename "$1")") | sed "s|^\([^:]*:[0-9]*\):|\1: $why: |" || true
  done <<'RULES'
names tests/support|tests/support
sources a file from tests/|^[[:space:]]*(source|\.)[[:space:]].*tests/
puts tests/ on Python's module path|(PYTHONPATH=|sys\.path\.).*\btests\b
RULES
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-tools-alone.XXXXXX")
# shellcheck source=tests/support/exit_traps.sh
source "$here/../support/exit_traps.sh"
remove_on_exit "$work"

failures=0
# case|flagged (yes or no)|the line, as a tool's
while IFS='|' read -r case flagged line; do
  printf '%s\n' "$line" >"$work/tool"
  found=$(offences "$work")
  if [[ $flagged == yes && -z $found ]]; then
    echo "FAIL: $case: the rule missed: $line"
    failures=$((failures + 1))
  elif [[ $flagged == no && -n $found ]]; then
    echo "FAIL: $case: the rule flagged an allowed line: $found"
    failures=$((failures + 1))
  fi
done <<'CASES'
a comment naming the support folder|yes|# test programs follow it through tests/support/skip.h
sourcing the support folder|yes|source "$here/../tests/support/skip.sh"
sourcing another tests folder|yes|source tests/windows/wine-prefix.sh
dot-sourcing another tests folder|yes|  . "$repo/packaging/tests/common.sh"
a Python path in the environment|yes|unshare -n env PYTHONPATH="$repo/tests/windows" python3 driver.py
a Python path set in the script|yes|sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
sourcing a tool|no|source tools/skip.sh
running a test program|no|WINEDLLOVERRIDES="mscoree,mshtml=" tests/windows/with-x-server bash -c 'ctest'
naming the package's tests|no|# the system tests (debian/tests/control) with autopkgtest
a Python path of the tool's own|no|PYTHONPATH="$here" /usr/bin/python3 "$here/run_tests_here.py"
prose about the tests' Python path|no|found through PYTHONPATH by the tests
CASES

found=$(offences "$tools_dir")
if [[ -n $found ]]; then
  echo "FAIL: tools/ must not use the tests' files (move what a tool needs to tools/):"
  printf '%s\n' "$found"
  failures=$((failures + 1))
fi
[[ $failures -eq 0 ]] || exit 1
echo "PASS: no tool takes anything from tests/"
