#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A copy of the program carrying cap_net_raw, started as an unprivileged
# user with plug-in paths in its environment, must not look in them; the
# same copy without the capability does (the toolkit's normal behaviour), which
# shows the check can see the difference.
#   privileged_window_test.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/support/skip.sh"
program=$1

require_root "to grant a file capability and switch users"
require_tools setcap:libcap2-bin

work=$(mktemp -d /tmp/quorvale-privileged.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/plugins/platforms"
cp "$program" "$work/with-capability"
cp "$program" "$work/without-capability"
setcap cap_net_raw+ep "$work/with-capability"

# Qt logs every plug-in folder it searches; the run is ended after 2 s.
plugin_folders_searched() {
  timeout 2 setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i QT_QPA_PLATFORM=offscreen QT_DEBUG_PLUGINS=1 QT_PLUGIN_PATH="$work/plugins" \
    "$1" 2>&1 </dev/null | grep -c "$work/plugins" || true
}

without=$(plugin_folders_searched "$work/without-capability")
with=$(plugin_folders_searched "$work/with-capability")
echo "mentions of the user's plug-in folder: without capability $without, with capability $with"
if [[ $without -eq 0 ]]; then
  echo "FAIL: the unprivileged copy did not report its plug-in search; the check sees nothing"
  exit 1
fi
if [[ $with -ne 0 ]]; then
  echo "FAIL: the copy with cap_net_raw searched a plug-in folder the user chose"
  exit 1
fi
echo "PASS"
