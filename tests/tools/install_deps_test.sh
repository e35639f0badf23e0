#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/install-deps as a new machine meets it:
#   1. which dpkg states count as installed (a virtual name too, through
#      what installed packages provide), which options want which
#      packages, and that only --wine adds the i386 architecture, against
#      stand-ins for dpkg, dpkg-query, apt-get and sudo
#      that record what would be installed and install nothing;
#   2. how it reads debian/control's Build-Depends: a copy of it beside a
#      fixture control file (install_deps_control) lists what each mode
#      takes from it, and refuses a field it cannot read, one row each;
#   3. every package it may ask for exists in this machine's release, read
#      from apt's lists (so that a name only another release has fails on
#      the release that lacks it); a virtual one, when a package there
#      provides it.
#
#   install_deps_test.sh REPO
# Exit codes: 0 passed, 1 failed, 77 skipped (apt has no package lists;
# reason printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../support/skip.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 REPO" >&2; exit 2; }
install_deps=$1/tools/install-deps
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d /tmp/qv-install-deps-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
stubs=$work/bin
mkdir "$stubs"
# dpkg-query prints the status a case gives a package in $STATUS_FILE
# ("name status...") and "install ok installed" for all others; "absent"
# stands for a package dpkg has never heard of.
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/bash
package=${!#}
# Every package's status and Provides: the lines a case gives in
# $PROVIDES_FILE.
if [[ $package == -f=* ]]; then
  cat "$PROVIDES_FILE"
  exit 0
fi
status=$(awk -v p="$package" '$1 == p { $1 = ""; sub(/^ /, ""); print; exit }' "$STATUS_FILE")
[[ $status == absent ]] && { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
echo "${status:-install ok installed}"
EOF
cat >"$stubs/dpkg" <<'EOF'
#!/bin/bash
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) echo i386 ;;
  *) echo "dpkg $*" >>"$CALLS" ;;
esac
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
EOF
cat >"$stubs/sudo" <<'EOF'
#!/bin/bash
exec "$@"
EOF
chmod +x "$stubs"/*

# run_install_deps STATUS_LINES OPTIONS...: runs it against the stand-ins,
# with $provides_lines as every installed package's status and Provides;
# the apt-get calls it made are in $work/calls afterwards.
provides_lines=""
run_install_deps() {
  printf '%s\n' "$1" >"$work/status"
  shift
  printf '%s' "$provides_lines" >"$work/provides"
  : >"$work/calls"
  PATH="$stubs:$PATH" STATUS_FILE="$work/status" PROVIDES_FILE="$work/provides" CALLS="$work/calls" \
    "${install_deps_under_test:-$install_deps}" "$@" >"$work/out" 2>&1
}
installs() { grep -E '^apt-get (.* )?install ' "$work/calls" | tr ' ' '\n' | grep -qxF -- "$1"; }

# Status cases: name, package, its dpkg status, whether it is to be installed.
status_cases=(
  "triggers_pending_counts_as_installed|qt6-base-dev|install ok triggers-pending|no"
  "triggers_awaited_counts_as_installed|qt6-base-dev|install ok triggers-awaited|no"
  "held_package_counts_as_installed|qt6-base-dev|hold ok installed|no"
  "half_configured_is_missing|qt6-base-dev|install ok half-configured|yes"
  "removed_with_config_files_left_is_missing|qt6-base-dev|deinstall ok config-files|yes"
  "never_installed_is_missing|qt6-base-dev|absent|yes"
)
for status_case in "${status_cases[@]}"; do
  IFS='|' read -r name package status expected <<<"$status_case"
  run_install_deps "$package $status" || { fail "$name: install-deps failed: $(cat "$work/out")"; continue; }
  if [[ $expected == yes ]]; then
    installs "$package" || fail "$name: '$status' did not install $package (calls: $(cat "$work/calls"))"
  else
    [[ ! -s $work/calls ]] || fail "$name: '$status' counted as missing (calls: $(cat "$work/calls"))"
  fi
done

# Virtual names: one an installed package provides counts as installed;
# one that only a removed package's leftover files provide does not.
# Cases: name, the provider's status, whether it is to be installed.
provide_cases=(
  "provided_by_an_installed_package|install ok installed|no"
  "provided_only_by_a_removed_package|deinstall ok config-files|yes"
)
for provide_case in "${provide_cases[@]}"; do
  IFS='|' read -r name status expected <<<"$provide_case"
  provides_lines="$status"$'\t'"dh-sequence-x, debhelper-compat (= 13)"$'\n'
  run_install_deps "debhelper-compat absent" || { fail "$name: install-deps failed: $(cat "$work/out")"; continue; }
  if [[ $expected == yes ]]; then
    installs debhelper-compat || fail "$name: debhelper-compat was not installed (calls: $(cat "$work/calls"))"
  else
    [[ ! -s $work/calls ]] || fail "$name: debhelper-compat counted as missing (calls: $(cat "$work/calls"))"
  fi
done
provides_lines=""

# Option cases: name, options, a package wanted, a package not wanted
# ("-": none).
everything_absent=$("$install_deps" --test --wine --list | sed 's/$/ absent/')
option_cases=(
  "test_wants_the_lint_tools|--test|clang-format|-"
  "test_wants_the_cross_compilers_but_not_wine|--test|g++-mingw-w64-i686|wine32:i386"
  "test_leaves_out_wine_itself|--test|googletest|wine"
  "wine_wants_wines_32_bit_half|--test --wine|wine32:i386|-"
  "no_lint_leaves_out_the_lint_tools|--test --no-lint|orca|clang-format"
  "no_lint_with_wine_keeps_wine|--test --no-lint --wine|wine|clang-format"
  "plain_run_wants_only_the_build|-|qt6-base-dev|xvfb"
  "plain_run_leaves_out_what_builds_only_the_tests|-|libseccomp-dev|libgtest-dev"
  "test_wants_what_builds_the_tests|--test --no-lint|libgtest-dev|-"
  "plain_run_wants_what_dpkg_buildpackage_takes_as_given|-|build-essential|-"
)
for option_case in "${option_cases[@]}"; do
  IFS='|' read -r name options wanted unwanted <<<"$option_case"
  [[ $options != - ]] || options=""
  # shellcheck disable=SC2086  # the options are words
  run_install_deps "$everything_absent" $options || { fail "$name: install-deps $options failed: $(cat "$work/out")"; continue; }
  installs "$wanted" || fail "$name: install-deps $options did not install $wanted"
  [[ $unwanted == - ]] || ! installs "$unwanted" || fail "$name: install-deps $options installed $unwanted"
done
for option in --no-lint --wine; do
  run_install_deps "" "$option" && fail "rejects_${option#--}_without_test: $option alone was accepted"
done
# Only --wine adds an architecture: a plain --test on a machine without
# i386 leaves dpkg's architectures as they were.
cat >"$stubs/dpkg" <<'EOF'
#!/bin/bash
case "$1" in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) ;;
  *) echo "dpkg $*" >>"$CALLS" ;;
esac
EOF
run_install_deps "$everything_absent" --test || fail "test_adds_no_architecture: install-deps --test failed: $(cat "$work/out")"
! grep -q -- '--add-architecture' "$work/calls" || fail "test_adds_no_architecture: --test called $(grep -- '--add-architecture' "$work/calls")"
run_install_deps "$everything_absent" --test --wine || fail "wine_adds_i386: install-deps --test --wine failed: $(cat "$work/out")"
grep -qxF 'dpkg --add-architecture i386' "$work/calls" || fail "wine_adds_i386: --test --wine did not add i386 (calls: $(cat "$work/calls"))"

# The control file reader, on a copy of the script beside a fixture:
# what a plain run and a --test run take from it, in order (the names
# before the script's own lists, which start with build-essential).
layout=$work/layout
mkdir -p "$layout/tools" "$layout/debian"
cp "$install_deps" "$layout/tools/install-deps"
fixture=$(dirname "$0")/install_deps_control
install_deps_under_test=$layout/tools/install-deps
from_control() { sed '/^build-essential$/,$d' "$work/out" | tr '\n' ' '; }
plain_expected="first-on-field-line versioned epoch-version spaced-version unspaced-version tab-continued \
two-on-one-line second-on-one-line alternative-first arch-fallback only-here not-elsewhere linux-wildcard \
nocheck-only native-qualified any-qualified foreign-arch:i386 trailing-comma arch-field indep-field "
test_expected="${plain_expected}test-only either-group arch-and-profile "
cp "$fixture" "$layout/debian/control"
for mode_case in "plain|-|$plain_expected" "test|--test|$test_expected"; do
  IFS='|' read -r name options expected <<<"$mode_case"
  [[ $options != - ]] || options=""
  # shellcheck disable=SC2086  # the options are words
  if ! run_install_deps "" $options --list; then
    fail "control_fixture_$name: install-deps --list failed: $(cat "$work/out")"
  elif [[ $(from_control) != "$expected" ]]; then
    fail "control_fixture_$name: took \"$(from_control)\", expected \"$expected\""
  fi
done
# Refusals: name, the line that replaces the fixture's Build-Depends line,
# what the message must say. Each run must fail and list nothing.
refusal_cases=(
  "substitution_variable|Build-Depends: \${misc:Depends},|cannot read the build dependency"
  "unclosed_version|Build-Depends: some-package (>= 1,|cannot read the build dependency"
  "unknown_operator|Build-Depends: some-package (> 1),|cannot read the build dependency"
  "capital_letters|Build-Depends: Some-Package,|cannot read the build dependency"
  "empty_alternative|Build-Depends: some-package |,|an empty alternative"
  "mixed_architecture_list|Build-Depends: some-package [amd64 !i386],|cannot read the architecture list"
  "unclosed_profile|Build-Depends: some-package <!nocheck,|cannot read the build dependency"
  "empty_profile_group|Build-Depends: some-package <>,|cannot read the build profiles"
  "no_colon|Build-Depends some-package,|neither a field nor a continuation line"
  "no_build_depends|Build-Conflicts: some-package,|no Build-Depends"
)
for refusal_case in "${refusal_cases[@]}"; do
  name=${refusal_case%%|*} rest=${refusal_case#*|}
  line=${rest%|*} message=${rest##*|}
  # The fixture's Build-Depends line gives way to the case's; the lines
  # that continue it stay (in the no-field cases they continue another).
  awk -v line="$line" '/^Build-Depends:/ { print line; next } /^Build-Depends-(Arch|Indep):/ { next } { print }' \
    "$fixture" >"$layout/debian/control"
  if run_install_deps "" --test --list; then
    fail "refuses_$name: accepted \"$line\" and listed $(from_control)"
  elif ! grep -qF "$message" "$work/out" || grep -qx 'build-essential' "$work/out"; then
    fail "refuses_$name: expected a refusal saying \"$message\", got: $(cat "$work/out")"
  fi
done
rm "$layout/debian/control"
run_install_deps "" --list && fail "refuses_a_missing_control_file: install-deps ran without debian/control"
grep -qF "cannot read $layout/debian/control" "$work/out" ||
  fail "refuses_a_missing_control_file: it did not say so: $(cat "$work/out")"
install_deps_under_test=""

# Every name exists in this release. Names with another architecture are
# checked where that architecture's lists are there.
if [[ -z $(apt-cache pkgnames 2>/dev/null | head -n 1) ]]; then
  skip_test "apt has no package lists to check the names against (apt-get update)"
fi
release=$(. /etc/os-release && echo "${PRETTY_NAME:-this release}")
while IFS= read -r package; do
  if [[ $package == *:* ]] && ! dpkg --print-foreign-architectures | grep -qx "${package##*:}"; then
    continue
  fi
  # A virtual name (debhelper-compat) exists where some package provides it.
  [[ -n $(apt-cache show --no-all-versions "$package" 2>/dev/null) ||
     -n $(apt-cache showpkg "$package" 2>/dev/null | sed -n '/^Reverse Provides:/,$p' | sed 1d) ]] ||
    fail "name_exists_in_this_release: $release has no package $package"
done < <("$install_deps" --test --wine --list | sort -u)

[[ $failures -eq 0 ]] || { echo "FAIL: $failures check(s) failed" >&2; exit 1; }
echo "PASS: install-deps counts dpkg's states right, its options want what they say, and $release has every name"
