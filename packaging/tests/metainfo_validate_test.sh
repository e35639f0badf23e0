#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Validates the AppStream metainfo at the strictest level and fails on any
# remark but one: the component id has upper-case letters. That id is the
# desktop entry's name and the window's Wayland app id, under which users'
# shells have pinned the application; renaming it would orphan those.
#
#   metainfo_validate_test.sh METAINFO
set -euo pipefail

[[ $# -eq 1 ]] || { echo "usage: $0 METAINFO" >&2; exit 2; }

set +e
output=$(appstreamcli validate --pedantic --strict --no-net "$1" 2>&1)
status=$?
set -e
echo "$output"
[[ $status -eq 0 ]] || { echo "FAIL: appstreamcli validate exited $status" >&2; exit 1; }
remarks=$(grep -E '^[EWIP]: ' <<<"$output" | grep -v ': cid-contains-uppercase-letter ' || true)
[[ -z $remarks ]] || { echo "FAIL: remarks beyond the accepted one:" >&2; echo "$remarks" >&2; exit 1; }
echo "PASS: the metainfo validates"
