# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The one skip rule for test scripts that need root or a tool; sourced, not
# run. Outside CI a script that cannot run says why and exits 77, which
# CTest counts as skipped (SKIP_RETURN_CODE); under CI=true the same reason
# fails the test, so that CI never counts a run that checked nothing. C++
# test programs follow the same rule through the tests' skip.h.

# skip_test REASON...: ends the script as skipped, or as failed under CI.
skip_test() {
  if [[ "${CI:-}" == "true" ]]; then
    echo "FAIL: cannot run under CI: $*" >&2
    exit 1
  fi
  echo "SKIP: $*"
  exit 77
}

# require_root WHAT...: skips unless the script runs as root; WHAT says
# what root is needed for.
require_root() {
  [[ $(id -u) -eq 0 ]] || skip_test "needs root ($*)"
}

# require_tools TOOL:PACKAGE...: skips unless every TOOL is on PATH or in
# /usr/sbin or /sbin (off a normal user's PATH, where getcap lies), which
# are then added to PATH; PACKAGE names the Debian package that brings it.
# Wine comes only with --wine (its 32-bit half adds an architecture to dpkg).
require_tools() {
  local wanted tool package options
  for wanted in "$@"; do
    tool=${wanted%%:*} package=${wanted#*:} options=--test
    [[ $package != wine ]] || options="--test --wine"
    command -v "$tool" >/dev/null && continue
    if [[ $tool != */* ]] && PATH=/usr/sbin:/sbin command -v "$tool" >/dev/null; then
      PATH=$PATH:/usr/sbin:/sbin
      continue
    fi
    skip_test "$tool is not installed ($package; tools/install-deps $options)"
  done
}
