#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The skip rule itself, for scripts (skip.sh), Python test programs
# (skip.py) and GoogleTest programs (gtest_main.cpp): outside CI a test that
# cannot run exits 77 with its reason, under CI=true it fails; a GoogleTest
# or unittest run counts as skipped only when all its tests were.
#
#   skip_rule_test.sh SKIP_RULE_PROBE
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 SKIP_RULE_PROBE" >&2; exit 2; }
probe=$1
here=$(cd "$(dirname "$0")" && pwd)
failures=0

# expect NAME STATUS TEXT COMMAND...: COMMAND exits STATUS and prints TEXT.
expect() {
  local name=$1 want_status=$2 want_text=$3
  shift 3
  local output status=0
  output=$("$@" 2>&1) || status=$?
  if [[ $status -eq $want_status && $output == *"$want_text"* ]]; then
    echo "PASS: $name"
  else
    echo "FAIL: $name: exit $status (want $want_status), output: $output"
    failures=$((failures + 1))
  fi
}

in_script() { env -u CI CI="$1" bash -c "source '$here/skip.sh'; $2"; }

expect "a script's skip outside CI" 77 "SKIP: no widget" in_script "" 'skip_test "no widget"'
expect "a script's skip under CI fails" 1 "FAIL: cannot run under CI: no widget" in_script true 'skip_test "no widget"'
expect "CI other than true is not CI" 77 "SKIP:" in_script 1 'skip_test "no widget"'
expect "a missing tool names its package" 77 "no-such-tool is not installed (some-package" \
  in_script "" 'require_tools bash:bash no-such-tool:some-package'
expect "present tools let the script go on" 0 "went on" in_script "" 'require_tools bash:bash; echo went on'
# getcap lies in /usr/sbin, off a normal user's PATH: found there all the
# same, and callable by name afterwards (the script's own expansion).
# shellcheck disable=SC2016
expect "a tool in /usr/sbin off PATH is found and callable" 0 "found /usr/sbin/nologin" \
  in_script "" 'PATH=/usr/bin:/bin; require_tools nologin:login; echo "found $(command -v nologin)"'
expect "a missing tool under CI fails" 1 "FAIL: cannot run under CI" in_script true 'require_tools no-such-tool:p'

in_python() { env -u CI CI="$1" PYTHONPATH="$here" /usr/bin/python3 -c "import os, shutil, signal, unittest, skip
$2"; }
# unittest cases for skip.run_tests: test_a does $1, test_b $2.
cases() { printf 'class T(unittest.TestCase):\n    def test_a(self):\n        %s\n    def test_b(self):\n        %s\nskip.run_tests(T)' "$1" "$2"; }
expect "Python: a skip outside CI" 77 "SKIP: no widget" in_python "" 'skip.skip_test("no widget")'
expect "Python: a skip under CI fails" 1 "FAIL: cannot run under CI: no widget" in_python true 'skip.skip_test("no widget")'
expect "Python: a missing tool names its package" 77 "no-such-tool is not installed (some-package" \
  in_python "" 'skip.require_tools("bash:bash", "no-such-tool:some-package")'
expect "Python: a tool in /usr/sbin off PATH is found and callable" 0 "found /usr/sbin/nologin" \
  in_python "" 'os.environ["PATH"] = "/usr/bin:/bin"; skip.require_tools("nologin:login"); print("found", shutil.which("nologin"))'
expect "Python: unittest, all passed" 0 "Ran 2 tests" in_python "" "$(cases pass pass)"
expect "Python: unittest, one failed" 1 "FAILED (failures=1)" in_python "" "$(cases pass 'self.fail("broken")')"
expect "Python: unittest, every test skipped outside CI is a skip, with the reasons" 77 \
  "SKIP: needs a gadget; needs a widget" \
  in_python "" "$(cases 'self.skipTest("needs a widget")' 'self.skipTest("needs a gadget")')"
expect "Python: unittest, some skipped is a pass" 0 "OK (skipped=1)" in_python "" "$(cases 'self.skipTest("no")' pass)"
expect "Python: unittest, every test skipped under CI fails" 1 "FAIL: cannot run under CI: needs a widget" \
  in_python true "$(cases 'self.skipTest("needs a widget")' 'self.skipTest("needs a widget")')"
# A signal (SystemExit through exit_on_signals) ends the run: the test's
# clean-ups run, the next test does not (it would exit 3).
expect "Python: unittest, a signal ends the run after the clean-ups" 1 "cleaned up" \
  in_python "" "from test_network import exit_on_signals; exit_on_signals()
$(cases 'self.addCleanup(print, "cleaned up"); os.kill(os.getpid(), signal.SIGTERM)' 'os._exit(3)')"

expect "GoogleTest: some tests skipped outside CI is a pass" 0 "SKIPPED" env -u CI "$probe"
# The skip line holds each test's own reason, once each, as a summary that
# shows only that line needs it.
expect "GoogleTest: every test skipped outside CI is a skip, with the reasons" 77 \
  "SKIP: told to skip; needs something this run lacks (3 test(s) skipped)" env -u CI SKIP_RULE_PROBE_ALL=1 "$probe"
expect "GoogleTest: a skipped test under CI fails the run, with its reason" 1 \
  "FAIL: cannot run under CI: needs something this run lacks (2 test(s) skipped)" env CI=true "$probe"

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
echo "every check passed"
