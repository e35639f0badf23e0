#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the released artefacts twice from the checkout's last commit and
# checks that the two builds give the same bytes: quorvale.exe and the
# Windows ZIP (tools/build-windows), and the .deb with its -dbgsym .deb
# (packaging/build-deb). The two builds run from two clones in folders of
# different path lengths, one after the other (so at different times), the
# second under another umask and time zone, without the package's unit
# tests (DEB_BUILD_OPTIONS=nocheck) and with its packages built in a folder
# outside its clone; run as root, the second's packages are built by
# a throwaway normal user, so that the package is shown to build without
# root, and the same. Also checks that no artefact holds the folder it was
# built in, and that the ZIP holds the program and its text files with
# Windows line ends. On a difference it names the parts that differ:
# through diffoscope when it is installed, else by a diff of the two
# builds' member listings (artefact_members.py).
#
#   reproducible_build_test.sh SOURCE_DIR
# Uncommitted changes are not built: the clones hold the last commit.
# Exit codes: 0 passed, 1 failed, 77 skipped (a tool missing; reason
# printed; a failure under CI=true). The user and folders are removed on
# every exit path.
set -euo pipefail
tests_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$tests_dir/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$tests_dir/../../tests/support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$tests_dir/../../tests/support/test_user.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$1

fail() { echo "FAIL: $*" >&2; exit 1; }
require_tools git:git cmake:cmake ninja:ninja-build python3:python3 dpkg-deb:dpkg \
  dpkg-buildpackage:dpkg-dev dh:debhelper i686-w64-mingw32-g++-posix:g++-mingw-w64-i686

work=$(mktemp -d "${TMPDIR:-/tmp}/qv-reproducible.XXXXXX")
user=""
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  [[ -z $user ]] || remove_test_user "$user"
  rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup
first=$work/a/quorvale
second=$work/second-build-in-a-longer-folder/quorvale
second_deb_dir=$work/second-deb
windows_artefacts=(build-windows/quorvale.exe build-windows/quorvale-1.0.0-win32.zip)
debs=(quorvale_1.0.0_amd64.deb quorvale-dbgsym_1.0.0_amd64.deb)

# as_builder COMMAND...: runs COMMAND as the user who builds the second
# packages (the caller, unless that is root).
as_builder() {
  if [[ -n $user ]]; then
    runuser -u "$user" -- "$@"
  else
    "$@"
  fi
}

# clone_and_build TREE DEB_BUILD_DIR
clone_and_build() {
  local tree=$1 deb_build_dir=$2
  git -c safe.directory="$source_dir" clone --quiet "$source_dir" "$tree"
  (cd "$tree" && tools/build-windows) >"$tree.log" 2>&1 ||
    { tail -n 40 "$tree.log"; fail "the Windows build in $tree failed (log above)"; }
  if [[ $tree == "$second" && -n $user ]]; then
    chown -R "$user:" "$tree"
    chmod 755 "$work" "$(dirname "$tree")"
    install -d -o "$user" -g "$user" "$deb_build_dir"
  fi
  (cd "$tree" && as_builder packaging/build-deb "$deb_build_dir") >>"$tree.log" 2>&1 ||
    { tail -n 40 "$tree.log"; fail "the package build in $tree failed (log above)"; }
}

echo "building $(git -c safe.directory="$source_dir" -C "$source_dir" log -1 --format='%h (%ci)') twice"
clone_and_build "$first" build-deb
if [[ $(id -u) -eq 0 ]]; then
  user=qv-repro-$$
  add_test_user "$user" /nonexistent
  echo "the second packages are built by the normal user $user"
fi
sleep 2
# The first package build runs the unit tests (dh_auto_test), the second
# skips them (nocheck): the tests must leave no trace in the package.
(umask 077 && export TZ=Asia/Tokyo DEB_BUILD_OPTIONS=nocheck && clone_and_build "$second" "$second_deb_dir")

pairs=()
for artefact in "${windows_artefacts[@]}"; do pairs+=("$first/$artefact" "$second/$artefact"); done
for deb in "${debs[@]}"; do pairs+=("$first/build-deb/$deb" "$second_deb_dir/$deb"); done
different=0
for ((i = 0; i < ${#pairs[@]}; i += 2)); do
  first_file=${pairs[i]} second_file=${pairs[i + 1]}
  [[ -f $first_file && -f $second_file ]] || fail "a build did not write $(basename "$first_file")"
  read -r first_sum _ < <(sha256sum "$first_file")
  read -r second_sum _ < <(sha256sum "$second_file")
  echo "sha256 $(basename "$first_file"): $first_sum (first) $second_sum (second)"
  [[ $first_sum == "$second_sum" ]] && continue
  different=1
  echo "DIFFERENT: $(basename "$first_file")"
  if command -v diffoscope >/dev/null; then
    diffoscope --text - "$first_file" "$second_file" | head -n 200 || true
  else
    diff <(python3 "$tests_dir/artefact_members.py" "$first_file") \
      <(python3 "$tests_dir/artefact_members.py" "$second_file") || true
  fi
done
[[ $different -eq 0 ]] || fail "the two builds differ (above: what differs)"

# Neither the build folder nor the clone's path may show in what is shipped:
# a compiled-in build tree path made the packaged program differ by folder.
unpacked=$work/unpacked
mkdir -p "$unpacked/deb" "$unpacked/zip"
for deb in "${debs[@]}"; do dpkg-deb -x "$first/build-deb/$deb" "$unpacked/deb"; done
python3 -m zipfile -e "$first/build-windows/quorvale-1.0.0-win32.zip" "$unpacked/zip"
leaks=$(grep -rlF "$work" "$unpacked" || true)
[[ -z $leaks ]] || fail "files that name the folder they were built in: $leaks"

# The ZIP: the program as built, and the read-me and licence with CR LF
# line ends (Notepad before Windows 10 1809 shows LF-only text as one line).
zip_top=$unpacked/zip/quorvale-1.0.0-win32
[[ $(cd "$zip_top" && find . -type f | sort | tr '\n' ' ') == "./LICENSE.txt ./README.txt ./quorvale.exe " ]] ||
  fail "the ZIP holds $(cd "$unpacked/zip" && find . -type f | sort | tr '\n' ' ')"
cmp -s "$zip_top/quorvale.exe" "$first/build-windows/quorvale.exe" || fail "the ZIP's quorvale.exe is not the program built"
for text in LICENSE.txt README.txt; do
  [[ -s $zip_top/$text ]] || fail "the ZIP's $text is empty"
  # Every line ends in CR LF: no LF without its CR, and none at all missing.
  lines=$(grep -c '' "$zip_top/$text")
  crlf_lines=$(grep -c $'\r$' "$zip_top/$text" || true)
  [[ $lines -eq $crlf_lines ]] || fail "the ZIP's $text has $((lines - crlf_lines)) of $lines lines without CR LF"
done
echo "PASS: two builds in two folders give the same quorvale.exe, ZIP, .deb and -dbgsym .deb, and none names its folder"
