#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The product code's folders include only from themselves and the floors
# below them: byte_order/ (numbers in byte areas) is the lowest, which
# every folder may use and which includes nothing of the project's; then
# win32_support/ (general Win32 help), which stands on byte_order/ alone;
# platform/ includes nothing above it, and of it only platform/windows/
# stands on win32_support/; then echo_probe/, ping_command/ and each window
# on top, of which only the Win32 window uses win32_support/; icmp_helper/
# stands on platform/ alone. The Qt window reaches the system only through
# the probe, so it includes nothing from platform/. Product code never
# includes from tests/, bench/, fuzz/ or e2e/. A file is judged by the
# deepest folder listed that holds it. Prints every include that reaches up
# or sideways and fails when there is one.
#
#   tests/include_layers_test.sh REPO
set -euo pipefail
repo=${1:?usage: $0 REPO}
cd "$repo"

declare -A may_include=(
  [byte_order]="byte_order"
  [win32_support]="byte_order win32_support"
  [platform]="byte_order platform"
  [platform/windows]="byte_order win32_support platform"
  [icmp_helper]="byte_order platform icmp_helper"
  [echo_probe]="byte_order platform echo_probe"
  [ping_command]="byte_order platform echo_probe ping_command"
  [main_window]="byte_order echo_probe ping_command main_window"
  [win32_window]="byte_order win32_support platform echo_probe ping_command win32_window"
)
# Every folder of the repository an include could name.
project_folders="byte_order|win32_support|platform|icmp_helper|echo_probe|ping_command|main_window|win32_window|tests|bench|fuzz|e2e|packaging"

# The deepest folder of may_include that holds the file.
rule_folder_of() {
  local folder=${1%/*}
  until [[ -n ${may_include[$folder]+set} || $folder != */* ]]; do folder=${folder%/*}; done
  echo "$folder"
}

faults=0
for folder in "${!may_include[@]}"; do
  allowed=" ${may_include[$folder]} "
  while IFS=: read -r file line text; do
    [[ $(rule_folder_of "$file") == "$folder" ]] || continue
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
