#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The system calls the real helper makes after loading its seccomp filter,
# under strace, against a literal list for this machine's architecture:
# none refused, none missing, none more. A new C library that makes
# another call for the same work shows here as a failing row, not as a
# helper that dies at its first send. (seccomp_rules_test states what the
# filter allows on every Debian architecture; this one what the helper
# really makes, on the architectures the suite runs natively.)
#
#   helper_calls_test.sh HELPER
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, strace missing, or
# an architecture without a list; reason printed; a failure under CI=true).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../support/exit_traps.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 HELPER" >&2; exit 2; }
helper=$(realpath "$1")
require_root "a raw socket for the helper, a network namespace"
require_tools strace:strace python3:python3 unshare:util-linux ip:iproute2 sysctl:procps

# Per architecture and C library (Debian 12's glibc 2.36, Debian 13's
# 2.41): send and recv are made as sendto and recvfrom (through socketcall
# on i386), poll waits for a request, ppoll for the reply, clock_nanosleep
# spaces the probes; on i386 the waits are the 32-bit time calls, since
# their times fit. glibc 2.41 draws the identifier's randomness through the
# vDSO, whose state it maps (mmap) with the signals blocked
# (rt_sigprocmask).
architecture=$(dpkg --print-architecture)
glibc=$(getconf GNU_LIBC_VERSION | cut -d ' ' -f 2)
case "$architecture glibc $glibc" in
  "amd64 glibc 2.36") expected="brk clock_nanosleep close exit_group getrandom poll ppoll recvfrom recvmsg sendto" ;;
  "i386 glibc 2.36") expected="clock_nanosleep close exit_group getrandom poll ppoll recvfrom recvmsg sendto" ;;
  "amd64 glibc 2.41")
    expected="brk clock_nanosleep close exit_group getrandom mmap poll ppoll recvfrom recvmsg rt_sigprocmask sendto" ;;
  *) skip_test "no list of the helper's calls for $architecture with glibc $glibc (its filter is checked by seccomp_rules_test)" ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-helper-calls.XXXXXX")
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup

# In a namespace of its own with only loopback; where none can be made,
# test_network.py says so by the skip rule, which this passes on.
status=0
made=$(python3 "$here/../support/test_network.py" loopback -- python3 "$here/helper_calls.py" "$helper" \
  "$work/strace.log") || status=$?
if [[ $status -ne 0 ]]; then
  [[ -z $made ]] || echo "$made"
  exit "$status"
fi
made=$(tr '\n' ' ' <<<"$made")
made=${made% }
echo "made after the filter on $architecture: $made"
if [[ $made != "$expected" ]]; then
  echo "FAIL: expected: $expected" >&2
  sed -n '/SECCOMP_SET_MODE_FILTER, 0/,$p' "$work/strace.log" | cut -c1-160 >&2
  exit 1
fi
