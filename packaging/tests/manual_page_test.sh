#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the manual page exactly as the .deb installs it, the way man(1)
# does for a user, and fails on any warning from the formatter; checks that
# its NAME line makes a whatis entry, that it tells how to check each
# permission the program relies on, names the report a system that lets
# nothing ping gives, and names the font caches in FILES.
#
#   manual_page_test.sh OUT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (man-db missing; reason
# printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
out_dir=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
require_tools man:man-db lexgrog:man-db

shopt -s nullglob
debs=("$out_dir"/quorvale_*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one quorvale_*.deb in $out_dir (run deb_build_test.sh first)"

work=$(mktemp -d /tmp/qv-manual.XXXXXX)
remove_on_exit "$work"
dpkg-deb -x "${debs[0]}" "$work/root"
page=$work/root/usr/share/man/man1/quorvale.1.gz
[[ -f $page ]] || fail "the package holds no usr/share/man/man1/quorvale.1.gz"

# MANROFFSEQ='' keeps preprocessors out, as for a page that asks for none.
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/warnings.txt" ||
  { cat "$work/warnings.txt"; fail "man -l failed"; }
if [[ -s $work/warnings.txt ]]; then
  cat "$work/warnings.txt"
  fail "the formatter warned about the manual page"
fi
# Counted in characters: groff 1.23 (Debian 13) hyphenates with U+2010,
# three bytes in UTF-8.
long=$(LC_ALL=C.UTF-8 grep -E '^.{81,}' "$work/page.txt" || true)
[[ -z $long ]] || fail "lines wider than 80 columns: $long"

whatis=$(lexgrog "$page" 2>&1) || fail "no whatis entry: $whatis"
[[ $whatis == *'"quorvale - '* ]] || fail "the whatis entry is $whatis"

for section in NAME SYNOPSIS DESCRIPTION PERMISSIONS "EXIT STATUS" FILES; do
  grep -q "^$section\$" "$work/page.txt" || fail "no $section section"
done
# Rendered text may break a command over two lines: join them first. The
# groups are all the user's (id -G), not the primary one alone.
text=$(tr -s ' \n' ' ' <"$work/page.txt")
for check in "sysctl net.ipv4.ping_group_range" "id -G" "getcap /usr/libexec/quorvale/quorvale-icmp-helper"; do
  [[ $text == *"$check"* ]] || fail "the page does not tell to run \"$check\""
done
# The outcome when no way to ping is open is named as the window shows it,
# and FILES owns up to the font caches the toolkit keeps, as the README does.
[[ $text == *"no request is sent and every report says Status Unknown Response"* ]] ||
  fail "the page does not name the report Unknown Response for a system that lets nothing ping"
files=$(sed -n '/^FILES$/,/^[A-Z]/p' "$work/page.txt" | tr -s ' \n' ' ')
[[ $files == *"~/.cache/fontconfig/"* ]] || fail "FILES does not name the toolkit's font caches: $files"
echo "PASS: the manual page renders without warnings; $whatis"
