#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/source-date-epoch gives every reproducible build its one time stamp.
# Each row runs a copy of the script in a layout of its own and checks what
# it prints, or that it refuses: a value from the environment only when it is
# a plain number, the commit time only of the source's own repository (never
# of a repository the source merely lies inside), else the changelog's date.
#   source_date_epoch_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/skip.sh
source "$source_dir/tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$source_dir/tests/support/exit_traps.sh"
require_tools git:git

# The rows need no one's git settings.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-sde-test.XXXXXX")
remove_on_exit "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A fixed changelog trailer, so that the expected date is a literal.
changelog_time=1766059200  # Thu, 18 Dec 2025 12:00:00 +0000
outer_commit_time=1700000000
own_commit_time=1600000000

# make_source DIR: a copy of the script with its changelog beside it.
make_source() {
  mkdir -p "$1/tools" "$1/debian"
  cp "$source_dir/tools/source-date-epoch" "$1/tools/"
  printf 'quorvale (1.0.0) unstable; urgency=medium\n\n  * Entry.\n\n -- A Developer <dev@example.invalid>  Thu, 18 Dec 2025 12:00:00 +0000\n' \
    >"$1/debian/changelog"
}

# commit_all DIR TIME: a repository at DIR holding everything under it,
# committed at TIME.
commit_all() {
  git -C "$1" init -q
  git -C "$1" -c advice.addEmbeddedRepo=false add -A 2>/dev/null
  GIT_AUTHOR_DATE="@$2 +0000" GIT_COMMITTER_DATE="@$2 +0000" \
    git -C "$1" -c user.name=t -c user.email=t@example.invalid commit -q -m layout
}

# Layouts.
make_source "$work/plain"
mkdir -p "$work/outer"
make_source "$work/outer/unpacked"
commit_all "$work/outer" "$outer_commit_time"
make_source "$work/own"
commit_all "$work/own" "$own_commit_time"
mkdir -p "$work/outer2"
make_source "$work/outer2/nested"
commit_all "$work/outer2/nested" "$own_commit_time"
commit_all "$work/outer2" "$outer_commit_time"

# run_row NAME LAYOUT SDE EXPECTED: EXPECTED is a number, or "refused".
# SDE is the SOURCE_DATE_EPOCH to set, or "unset".
run_row() {
  local name=$1 layout=$2 sde=$3 expected=$4 output status
  local environment=(env -u SOURCE_DATE_EPOCH)
  [[ $sde == unset ]] || environment=(env "SOURCE_DATE_EPOCH=$sde")
  set +e
  output=$(cd / && "${environment[@]}" "$work/$layout/tools/source-date-epoch" 2>/dev/null)
  status=$?
  set -e
  if [[ $expected == refused ]]; then
    [[ $status -ne 0 && -z $output ]] || fail "$name: expected a refusal, got status $status and '$output'"
  else
    [[ $status -eq 0 && $output == "$expected" ]] ||
      fail "$name: expected $expected, got status $status and '$output'"
  fi
}

run_row "environment value wins" own 1234567890 1234567890
run_row "zero is a time" plain 0 0
run_row "empty value is no value" plain "" "$changelog_time"
run_row "words refused" own abc refused
run_row "negative refused" own -5 refused
run_row "fraction refused" own 12.5 refused
run_row "exponent refused" own 1e9 refused
run_row "trailing space refused" own "12 " refused
run_row "two numbers refused" own "1 2" refused
run_row "own repository's commit" own unset "$own_commit_time"
run_row "no repository: changelog" plain unset "$changelog_time"
run_row "inside another repository: changelog, not its commit" outer/unpacked unset "$changelog_time"
run_row "own repository inside another: its own commit" outer2/nested unset "$own_commit_time"

if [[ $failures -ne 0 ]]; then
  echo "$failures row(s) failed" >&2
  exit 1
fi
echo "PASS: every source-date-epoch row"
