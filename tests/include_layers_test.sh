#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The product code's folders include only from themselves and the floors
# below them: platform/ is the lowest and includes nothing above it; then
# echo_probe/, ping_command/ and each window on top; icmp_helper/ stands
# on platform/ alone. The Qt window reaches the system only through the
# probe, so it includes nothing from platform/ (the Win32 window still
# takes its general Win32 help from platform/windows/). Product code never includes from tests/, bench/,
# fuzz/ or e2e/. Prints every include that reaches up or sideways and
# fails when there is one.
#
#   tests/include_layers_test.sh REPO
set -euo pipefail
repo=${1:?usage: $0 REPO}
cd "$repo"

declare -A may_include=(
  [platform]="platform"
  [icmp_helper]="platform icmp_helper"
  [echo_probe]="platform echo_probe"
  [ping_command]="platform echo_probe ping_command"
  [main_window]="echo_probe ping_command main_window"
  [win32_window]="platform echo_probe ping_command win32_window"
)
# Every folder of the repository an include could name.
project_folders="platform|icmp_helper|echo_probe|ping_command|main_window|win32_window|tests|bench|fuzz|e2e|packaging"

faults=0
for folder in "${!may_include[@]}"; do
  allowed=" ${may_include[$folder]} "
  while IFS=: read -r file line text; do
    named=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([a-z_0-9]+)\/.*/\1/' <<<"$text")
    if [[ $allowed != *" $named "* ]]; then
      echo "$file:$line: $folder/ includes from $named/: $text"
      faults=$((faults + 1))
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.rc' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($project_folders)/" "$folder" || true)
done

if [[ $faults -gt 0 ]]; then
  echo "include_layers_test: $faults include(s) against the layering"
  exit 1
fi
echo "include_layers_test: every include stays on its floor or below"
