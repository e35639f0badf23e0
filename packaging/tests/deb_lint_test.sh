#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the built packages as Debian's own tools see them: lintian reports
# no error and no warning (every tag it prints is shown, informational ones
# too, so what a change adds is visible) but one, explained below, on the
# upload that packaging/build-deb wrote (its .changes: the .deb, the
# -dbgsym .deb and the .buildinfo) and on a source package made from the
# tree it built (debian/control, rules, copyright, source/format); every
# override the package ships says why in a comment; and the package, its
# changelog and its AppStream metainfo name the same version.
#
#   deb_lint_test.sh OUT_DIR
# Exit codes: 0 passed, 1 failed, 77 skipped (lintian missing; reason
# printed; a failure under CI=true).
set -euo pipefail
# shellcheck source=tests/support/skip.sh
source "$(dirname "$0")/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$(dirname "$0")/../../tests/support/exit_traps.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 OUT_DIR" >&2; exit 2; }
out_dir=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
require_tools lintian:lintian dpkg-source:dpkg-dev

shopt -s nullglob
debs=("$out_dir"/quorvale_*.deb)
changes=("$out_dir"/quorvale_*.changes)
[[ ${#debs[@]} -eq 1 && ${#changes[@]} -eq 1 && -d $out_dir/quorvale/debian ]] ||
  fail "expected one quorvale_*.deb, its .changes and the tree built in $out_dir (run deb_build_test.sh first)"
deb=${debs[0]}

work=$(mktemp -d /tmp/qv-deb-lint.XXXXXX)
remove_on_exit "$work"

# The source package: the tree the packages were built from, cleaned as
# dpkg-buildpackage would before it packs a source.
cp -a "$out_dir/quorvale" "$work/quorvale"
(cd "$work/quorvale" && debian/rules clean && dpkg-source --build .) >"$work/source.log" 2>&1 ||
  { cat "$work/source.log"; fail "could not make a source package of the tree built"; }
dsc=$(echo "$work"/quorvale_*.dsc)

# CI runs as root; lintian only warns about that, and the package is never
# unpacked outside its own scratch folder. Its caches (mldbm-elf-*) go into
# the work folder too: lintian leaves them in TMPDIR.
mkdir "$work/tmp"
set +e
TMPDIR=$work/tmp lintian --allow-root --display-info --fail-on error,warning "${changes[0]}" "$dsc" >"$work/lintian.log" 2>&1
lintian_status=$?
set -e
cat "$work/lintian.log"
dpkg-deb -x "$deb" "$work/root"

# Debian 13's lintian runs appstreamcli validate-tree on the package and
# warns on any remark of AppStream 1.0's, which asks for a homepage.
# Quorvale has none, and an address nobody serves would be worse, so that
# one warning is accepted where validate-tree, run on the package's files,
# warns about the homepage and nothing else. (Debian 12's lintian knows no
# such tag, so it cannot be overridden in the package: an override of an
# unknown tag is an error there.)
accepted='^W: quorvale: appstream-metadata-validation-failed( |$)'
problems=$(grep -E '^[EW]: ' "$work/lintian.log" | grep -vE "$accepted" || true)
[[ -z $problems ]] || fail "lintian printed errors or warnings: $problems"
if grep -qE "$accepted" "$work/lintian.log"; then
  tree_remarks=$(appstreamcli validate-tree --no-net "$work/root" 2>&1 | grep -E '^ *[EW]: ' || true)
  echo "appstreamcli validate-tree: $tree_remarks"
  [[ $tree_remarks =~ ^\ *W:\ [^\ ]+:\ url-homepage-missing$ ]] ||
    fail "lintian's AppStream warning is about more than the missing homepage: $tree_remarks"
elif [[ $lintian_status -ne 0 ]]; then
  fail "lintian found errors or warnings in $(basename "${changes[0]}") or $(basename "$dsc") (exit $lintian_status)"
fi
overrides=$work/root/usr/share/lintian/overrides/quorvale
if [[ -e $overrides ]]; then
  # An override must say why its tag does not apply: a comment right above it.
  awk '/^[[:space:]]*$/ { said = 0; next }
       /^#/ { said = 1; next }
       !said { print FILENAME ":" NR ": override without a comment: " $0; bad = 1 }
       END { exit bad }' "$overrides" || fail "an override gives no reason"
fi

version=$(dpkg-deb -f "$deb" Version)
changelog_version=$(zcat "$work/root/usr/share/doc/quorvale/changelog.gz" | sed -n '1s/^quorvale (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] ||
  fail "the changelog's latest entry is \"$changelog_version\", the package is $version"
metainfo=$(echo "$work"/root/usr/share/metainfo/*.metainfo.xml)
release_version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p; T; q' "$metainfo")
[[ $release_version == "$version" ]] ||
  fail "the metainfo's latest release is \"$release_version\", the package is $version"
echo "PASS: lintian is clean; package, changelog and metainfo are at $version"
