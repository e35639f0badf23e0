#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb with packaging/build-deb (debian/ through
# dpkg-buildpackage) and checks what apt and dpkg will see: the run-time
# dependencies (every package holding a library that the program or the
# helper links, under whatever name this release gives it, and the ones
# added by hand) and recommendations, the section and the description, the
# postinst that grants cap_net_raw, the files (the manual page and Debian's
# documents among them), that every file is root's and nothing is set-uid,
# and that the debug symbols went into a package of their own.
#
#   deb_build_test.sh SOURCE_DIR OUT_DIR PROGRAM HELPER
#     SOURCE_DIR  the checkout, built as it stands (uncommitted changes too)
#     OUT_DIR     where the packages are written (emptied first)
#     PROGRAM     where the package puts the program (/usr/bin/quorvale)
#     HELPER      and the ICMP helper
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool missing; reason
# printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"

[[ $# -eq 4 ]] || { echo "usage: $0 SOURCE_DIR OUT_DIR PROGRAM HELPER" >&2; exit 2; }
source_dir=$1 out_dir=$2 program=$3 helper=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
require_tools dpkg-deb:dpkg dpkg-buildpackage:dpkg-dev dh:debhelper readelf:binutils

rm -rf "$out_dir"
mkdir -p "$out_dir"
# Without the unit tests (nocheck): the test stages run them, and the
# reproducible-build test builds the package once with them.
DEB_BUILD_OPTIONS=nocheck "$source_dir/packaging/build-deb" "$out_dir" >"$out_dir/build-deb.log" 2>&1 ||
  { tail -n 60 "$out_dir/build-deb.log"; fail "packaging/build-deb failed (log above)"; }
# What it prints last is the package's path.
printed=$(tail -n 1 "$out_dir/build-deb.log")
# apt reads a local package as its unprivileged download user.
chmod 755 "$out_dir"

shopt -s nullglob
debs=("$out_dir"/quorvale_*.deb)
[[ ${#debs[@]} -eq 1 ]] || fail "expected one quorvale_*.deb in $out_dir, found ${#debs[@]}"
deb=${debs[0]}
[[ $printed == "$(realpath "$deb")" ]] || fail "build-deb printed \"$printed\", not the path of $deb"
echo "built: $(basename "$deb")"

[[ $(dpkg-deb -f "$deb" Package) == quorvale ]] || fail "the package is not named quorvale"
[[ $(dpkg-deb -f "$deb" Section) == net ]] || fail "the package's section is $(dpkg-deb -f "$deb" Section), not net"
# The whole field first: a reader that stops at its first line would let
# dpkg-deb die of SIGPIPE, which pipefail turns into a silent exit.
summary=$(dpkg-deb -f "$deb" Description)
summary=${summary%%$'\n'*}
[[ $summary == "Pings one IPv4 host from a small window" ]] || fail "the package's summary is \"$summary\""
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names in Depends, one a line, without versions or
# alternatives' bars.
mapfile -t depended < <(sed 's/^ *//; s/[ (].*//; /^$/d' <<<"${depends//[,|]/$'\n'}")
depends_on() {
  local name
  for name in "${depended[@]}"; do [[ $name == "$1" ]] && return 0; done
  return 1
}
# Loaded or run without being linked: Qt's platform plug-ins and the GUI
# library they stand on, setcap for postinst.
for needed in libqt6gui6 qt6-qpa-plugins libcap2-bin; do
  depends_on "$needed" || fail "Depends lacks $needed"
done
unpacked=$(mktemp -d /tmp/qv-deb-files.XXXXXX)
control=$(mktemp -d /tmp/qv-deb-control.XXXXXX)
remove_on_exit "$unpacked" "$control"
dpkg-deb -x "$deb" "$unpacked"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for binary in "$program" "$helper"; do
  mapfile -t sonames < <(readelf -d "$unpacked$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  [[ ${#sonames[@]} -gt 0 ]] || fail "$binary links no shared library: is it the built program?"
  for soname in "${sonames[@]}"; do
    # "pkg:arch, other:arch: /path" lines; diversions are not owners.
    owners=$(dpkg-query -S "*/$multiarch/$soname" 2>/dev/null | grep -v '^diversion ' |
      sed 's/: \/.*//; s/, /\n/g' | sed 's/:.*//' | sort -u)
    [[ -n $owners ]] || fail "no installed package holds $soname, which $binary links"
    for owner in $owners; do
      depends_on "$owner" || fail "Depends lacks $owner, which holds $soname ($binary links it)"
    done
  done
done
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
[[ ", $recommends," =~ ,\ qt6-wayland[\ ,] ]] || fail "Recommends lacks qt6-wayland"

dpkg-deb -e "$deb" "$control"
[[ -x $control/postinst ]] || fail "the package has no executable postinst"
# shellcheck disable=SC2016 # the postinst's own text, as written
grep -q 'setcap cap_net_raw=p "$helper"' "$control/postinst" || fail "postinst does not grant cap_net_raw=p"
grep -q "helper=\"$helper\"" "$control/postinst" || fail "postinst does not name $helper"
grep -q "dpkg-statoverride --list" "$control/postinst" || fail "postinst does not honour dpkg-statoverride"
! grep -q "$program" "$control/postinst" || fail "postinst names the window program $program"

contents=$(dpkg-deb -c "$deb")
for file in "$program" "$helper" /usr/share/applications/ /usr/share/icons/hicolor/scalable/apps/ \
            /usr/share/icons/hicolor/{16x16,32x32,64x64,128x128}/apps/ /usr/share/metainfo/ \
            /usr/share/man/man1/quorvale.1.gz /usr/share/doc/quorvale/copyright /usr/share/doc/quorvale/changelog.gz; do
  grep -q " \.$file" <<<"$contents" || fail "the package lacks .$file"
done
if awk '$1 ~ /[sS]/ { found = 1 } END { exit !found }' <<<"$contents"; then
  fail "the package holds a set-uid or set-gid file"
fi
# Built without root (Rules-Requires-Root: no), yet every member is root's.
not_roots=$(awk '$2 != "root/root"' <<<"$contents")
[[ -z $not_roots ]] || fail "members not owned by root: $not_roots"
# The program and the helper ship stripped; their symbols are in the
# -dbgsym package, which apt never installs by itself.
for binary in "$program" "$helper"; do
  sections=$(readelf -S "$unpacked$binary")
  [[ $sections != *.debug_info* ]] || fail "$binary is not stripped"
done
dbgsyms=("$out_dir"/quorvale-dbgsym_*.deb)
[[ ${#dbgsyms[@]} -eq 1 ]] || fail "expected one quorvale-dbgsym_*.deb in $out_dir, found ${#dbgsyms[@]}"
build_id=$(readelf -n "$unpacked$helper" | sed -n 's/.*Build ID: *//p')
[[ -n $build_id ]] || fail "$helper has no build id"
dbgsym_contents=$(dpkg-deb -c "${dbgsyms[0]}")
grep -q " \./usr/lib/debug/\.build-id/${build_id:0:2}/${build_id:2}\.debug$" <<<"$dbgsym_contents" ||
  fail "$(basename "${dbgsyms[0]}") holds no debug symbols for $helper (build id $build_id)"
echo "PASS: $(basename "$deb") has its dependencies, postinst and files"
