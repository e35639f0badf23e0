#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A plain configure needs only what building the program needs: each row
# configures the source tree into a folder of its own (configure only, no
# build) with some packages hidden from CMake, and checks that it succeeds,
# or that it fails for the hidden package. GoogleTest, Qt Test, libbenchmark
# and xcb are hidden from the plain configure, which must still succeed; with
# BUILD_TESTING=ON or QUORVALE_BUILD_BENCHMARKS=ON, hiding any one of the
# packages that option needs must make the configure fail, so the options
# really gate them. One configure with both options on and nothing hidden
# shows that those failures come from the hidden package alone, that the
# option adds the tests, and that include(CTest) adds no dashboard target
# (those update from the repository and submit over the network).
#   configure_options_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/skip.sh
source "$source_dir/tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$source_dir/tests/support/exit_traps.sh"
require_tools cmake:cmake ninja:ninja-build pkg-config:pkg-config

# The rows that turn an option on need its packages present, or their
# failure would show nothing.
pkg-config --exists xcb || skip_test "xcb's pkg-config file is missing (libxcb1-dev; tools/install-deps --test)"
compgen -G "/usr/lib/*/cmake/benchmark/benchmarkConfig.cmake" >/dev/null ||
  skip_test "libbenchmark's CMake package is missing (libbenchmark-dev; tools/install-deps --test)"

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-configure-options.$$.XXXXXX")
remove_on_exit "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A pkg-config search path that holds libseccomp, which the helper needs,
# and nothing else: xcb, which only the start-up benchmark links, is hidden.
mkdir "$work/pkgconfig"
cp "$(pkg-config --variable=pcfiledir libseccomp)/libseccomp.pc" "$work/pkgconfig/"

hide_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
hide_qt_test=-DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON
hide_benchmark=-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
hide_xcb=hide_xcb  # not a CMake argument: the row runs with the path above

# configure NAME ARGUMENT...: configures into $work/NAME, the log in
# $work/NAME.log; returns CMake's exit status.
configure() {
  local name=$1 argument arguments=() environment=(env)
  shift
  for argument in "$@"; do
    if [[ $argument == "$hide_xcb" ]]; then
      environment=(env -u PKG_CONFIG_PATH "PKG_CONFIG_LIBDIR=$work/pkgconfig")
    else
      arguments+=("$argument")
    fi
  done
  "${environment[@]}" cmake -S "$source_dir" -B "$work/$name" -G Ninja "${arguments[@]}" >"$work/$name.log" 2>&1
}

# expect_success NAME ARGUMENT...: the configure succeeds, leaving its
# build files in $work/NAME.
expect_success() {
  configure "$@" || { cat "$work/$1.log" >&2; fail "$1: the configure failed"; }
}

# expect_failure NAME PATTERN ARGUMENT...: the configure fails, and its log
# names the hidden package (PATTERN, an extended regular expression).
expect_failure() {
  local name=$1 pattern=$2
  shift 2
  if configure "$name" "$@"; then
    fail "$name: the configure succeeded"
  elif ! grep -qE "$pattern" "$work/$name.log"; then
    cat "$work/$name.log" >&2
    fail "$name: the configure failed, but not for want of /$pattern/"
  fi
}

expect_success "plain configure, test and benchmark packages hidden" \
  "$hide_gtest" "$hide_qt_test" "$hide_benchmark" "$hide_xcb"

name="tests and benchmarks on, nothing hidden"
expect_success "$name" -DBUILD_TESTING=ON -DQUORVALE_BUILD_BENCHMARKS=ON
if [[ -f "$work/$name/build.ninja" ]]; then
  targets=$(ninja -C "$work/$name" -t targets all)
  grep -qE '^skip_rule_probe: ' <<<"$targets" || fail "$name: BUILD_TESTING=ON added no test program"
  grep -qE '^probe_bench: ' <<<"$targets" || fail "$name: QUORVALE_BUILD_BENCHMARKS=ON added no benchmark"
  dashboard=$(grep -E '^(Experimental|Nightly|Continuous)[A-Za-z]*: ' <<<"$targets" || true)
  [[ -z $dashboard ]] || fail "$name: include(CTest) added dashboard targets: ${dashboard//$'\n'/ }"
fi

expect_failure "tests on, GoogleTest hidden" 'CMAKE_DISABLE_FIND_PACKAGE_GTest' -DBUILD_TESTING=ON "$hide_gtest"
expect_failure "tests on, Qt Test hidden" 'required Qt component "Test"' -DBUILD_TESTING=ON "$hide_qt_test"
expect_failure "benchmarks on, libbenchmark hidden" 'CMAKE_DISABLE_FIND_PACKAGE_benchmark' \
  -DQUORVALE_BUILD_BENCHMARKS=ON "$hide_benchmark"
expect_failure "benchmarks on, Qt Test hidden" 'required Qt component "Test"' \
  -DQUORVALE_BUILD_BENCHMARKS=ON "$hide_qt_test"
expect_failure "benchmarks on, xcb hidden" "Package 'xcb'.*not found|No package 'xcb' found" \
  -DQUORVALE_BUILD_BENCHMARKS=ON "$hide_xcb"

if [[ $failures -ne 0 ]]; then
  echo "$failures row(s) failed" >&2
  exit 1
fi
echo "PASS: a plain configure needs no test or benchmark package, and each option needs its own"
