#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Validates the AppStream metainfo at the pedantic level and fails on any
# remark but these, each for a reason that holds whichever AppStream release
# reads it:
#   cid-contains-uppercase-letter  the component id has upper-case letters.
#     It is the desktop entry's name and the window's Wayland app id, under
#     which users' shells have pinned the application; renaming it would
#     orphan those.
#   url-homepage-missing  AppStream 1.0 asks for a homepage. The project has
#     none, and an address nobody serves would be worse than none.
#   unknown-tag developer  AppStream before 1.0 (Debian 12's 0.16) does not
#     know the <developer> element that replaced <developer_name>, which 1.0
#     calls deprecated; it skips it.
# The validator's own exit status counts too, except for the one warning
# accepted above.
#
#   metainfo_validate_test.sh METAINFO
# Exit codes: 0 passed, 1 failed, 77 skipped (appstreamcli missing; reason
# printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 METAINFO" >&2; exit 2; }
require_tools appstreamcli:appstream

accepted='^[EWIP]: [^ ]+: (cid-contains-uppercase-letter|url-homepage-missing|unknown-tag developer)( |$)'

set +e
output=$(appstreamcli validate --pedantic --no-net "$1" 2>&1)
status=$?
set -e
echo "$output"
remarks=$(grep -E '^[EWIP]: ' <<<"$output" | grep -vE "$accepted" || true)
[[ -z $remarks ]] || { echo "FAIL: remarks beyond the accepted ones:" >&2; echo "$remarks" >&2; exit 1; }
if [[ $status -ne 0 ]] && ! grep -qE '^W: [^ ]+: url-homepage-missing$' <<<"$output"; then
  echo "FAIL: appstreamcli validate exited $status" >&2
  exit 1
fi
echo "PASS: the metainfo validates"
