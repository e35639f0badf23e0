#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/testbed-qemu turns the command line autopkgtest-virt-qemu gives
# into one that boots a testbed's own kernel: under tcg without KVM's
# options, under kvm with them, always with the kernel, initrd and root
# device, and never without a testbed folder. Each row runs it with a
# stand-in qemu-system-x86_64 that prints its arguments, one a line.
#   testbed_qemu_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../support/exit_traps.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-testbed-qemu-test.XXXXXX")
remove_on_exit "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@"\n' >"$work/bin/qemu-system-x86_64"
chmod 755 "$work/bin/qemu-system-x86_64"
boot="-kernel|/tb/vmlinuz|-initrd|/tb/initrd.img|-append|root=/dev/vda rw console=ttyS0"

# Rows: name;accel;arguments given;arguments expected (each list split at |).
rows=(
  "tcg drops -enable-kvm and KVM's CPU;tcg;-m|2048|-enable-kvm|-cpu|kvm64,+vmx|-drive|index=0,file=o;-m|2048|-drive|index=0,file=o|-accel|tcg,thread=multi|$boot"
  "kvm keeps them;kvm;-m|2048|-enable-kvm|-cpu|kvm64,+vmx;-m|2048|-enable-kvm|-cpu|kvm64,+vmx|$boot"
)
for row in "${rows[@]}"; do
  IFS=';' read -r name accel given_list expected_list <<<"$row"
  IFS='|' read -r -a given <<<"$given_list"
  IFS='|' read -r -a expected <<<"$expected_list"
  actual=$(PATH=$work/bin:$PATH QUORVALE_TESTBED=/tb QUORVALE_ACCEL=$accel \
    "$source_dir/tools/testbed-qemu" "${given[@]}")
  [[ $actual == "$(printf '%s\n' "${expected[@]}")" ]] ||
    fail "$name: got $(echo "$actual" | paste -sd ' ')"
done

# Without a testbed folder, or with an unknown accelerator, it refuses.
PATH=$work/bin:$PATH QUORVALE_ACCEL=tcg "$source_dir/tools/testbed-qemu" -m 1 >/dev/null 2>&1 &&
  fail "it ran without QUORVALE_TESTBED"
PATH=$work/bin:$PATH QUORVALE_TESTBED=/tb QUORVALE_ACCEL=hvf "$source_dir/tools/testbed-qemu" -m 1 >/dev/null 2>&1 &&
  fail "it ran with QUORVALE_ACCEL=hvf"

[[ $failures -eq 0 ]] || exit 1
echo "PASS: testbed-qemu"
