#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/install-deps as a new machine meets it:
#   1. which dpkg states count as installed, which options want which
#      packages, and that only --wine adds the i386 architecture, against
#      stand-ins for dpkg, dpkg-query, apt-get and sudo
#      that record what would be installed and install nothing;
#   2. every package it may ask for exists in this machine's release, read
#      from apt's lists (so that a name only another release has fails on
#      the release that lacks it).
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

# run_install_deps STATUS_LINES OPTIONS...: runs it against the stand-ins;
# the apt-get calls it made are in $work/calls afterwards.
run_install_deps() {
  printf '%s\n' "$1" >"$work/status"
  shift
  : >"$work/calls"
  PATH="$stubs:$PATH" STATUS_FILE="$work/status" CALLS="$work/calls" "$install_deps" "$@" >"$work/out" 2>&1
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
  [[ -n $(apt-cache show --no-all-versions "$package" 2>/dev/null) ]] ||
    fail "name_exists_in_this_release: $release has no package $package"
done < <("$install_deps" --test --wine --list | sort -u)

[[ $failures -eq 0 ]] || { echo "FAIL: $failures check(s) failed" >&2; exit 1; }
echo "PASS: install-deps counts dpkg's states right, its options want what they say, and $release has every name"
