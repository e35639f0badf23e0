#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A new normal user, from a fresh clone to a window that pings, through the
# README's first command (tools/run), on a kernel that refuses the user's
# datagram ICMP sockets (net.ipv4.ping_group_range "1 0"):
#   1. the user clones the project into a home folder only it can enter;
#   2. without sudo rights, tools/run builds, cannot grant, says why, and
#      opens a window whose Ping reports "Unknown Response";
#   3. with a sudo rule that allows exactly the grant, tools/run grants
#      cap_net_raw=p to the build tree's helper and nothing else, and a
#      click through AT-SPI on the default address reaches the test host
#      ("Status Success!") through the helper, while no thread of the
#      window holds a capability;
#   4. a rebuild writes a helper without the capability, and tools/run
#      (without a display this time) grants again;
#   5. a copy the user installs from that build tree, without its own
#      helper, never uses the build tree's granted one: "Unknown Response";
#   6. where the namespace lets the user's group open datagram sockets, and
#      for root, tools/run calls no sudo and grants nothing.
# The test host is 192.168.1.1 in a namespace of its own, linked to the
# user's namespace by a veth pair; nothing leaves the two namespaces.
#
#   new_user_run_test.sh SOURCE_DIR
#     SOURCE_DIR  the checkout; its HEAD commit is what the user clones
# Runs the user's build with QUORVALE_JOBS jobs (default: every core).
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true). The user, its sudo rule, the
# namespaces and the work folder are removed on every exit path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../../tests/support/skip.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../../tests/support/test_user.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$1
readonly address=192.168.1.1
readonly user_path=/usr/bin:/bin
readonly build_limit_seconds=600   # the user's first build, inside the ctest TIMEOUT
readonly drive_limit_seconds=90

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "a test user, a sudo rule, network namespaces"
require_tools git:git sudo:sudo visudo:sudo ip:iproute2 getcap:libcap2-bin Xvfb:xvfb xdotool:xdotool \
  dbus-run-session:dbus
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  skip_test "Debian's /usr/bin/python3 with pyatspi is missing (python3-pyatspi)"
fi

user=qv-new-$$
client=qv-new-cli-$$
host=qv-new-host-$$
rule=/etc/sudoers.d/qv-new-$$
# No dots or other characters that a sudo rule would need escaped.
# Not under /tmp: the window runs only a helper in folders nobody else can
# change, and everyone can write /tmp.
work=$(realpath "$(mktemp -d /run/qv-new-XXXXXX)")
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  rm -f "$rule"
  remove_test_user "$user"
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$host" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# --- the user, its home and what the test hands over ------------------------
home=$work/home
add_test_user "$user" "$home"
chmod 755 "$work"
mkdir -m 700 "$home" "$work/run"
chown "$uid:$gid" "$home" "$work/run"
# The user cannot enter the checkout's folders: root bundles the commit and
# the window driver into folders of the test's own that the user can read.
install -m 755 -d "$work/given" "$work/given/support"
git -c safe.directory="$(realpath "$source_dir")" -C "$source_dir" bundle create "$work/given/quorvale.bundle" HEAD \
  2>"$work/bundle.log" || { cat "$work/bundle.log"; fail "could not bundle $source_dir"; }
chmod 644 "$work/given/quorvale.bundle"
install -m 644 "$here/ping_through_window.py" "$work/given/"
# A sudo that only notes that it was called, for the runs that must not
# ask for root.
sudo_calls=$work/run/sudo-called
install -m 755 -d "$work/given/no-sudo"
printf '#!/bin/sh\necho "$*" >>%s\nexit 1\n' "$sudo_calls" >"$work/given/no-sudo/sudo"
chmod 755 "$work/given/no-sudo/sudo"
install -m 644 "$here/../../tests/support/private_x_server.py" "$here/../../tests/support/atspi_window.py" \
  "$work/given/support/"

clone=$home/quorvale
helper=$clone/build-app/icmp_helper/quorvale-icmp-helper
user_env=(env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$user_path" LANG=C.UTF-8
  QUORVALE_JOBS="${QUORVALE_JOBS:-$(nproc)}")
as_user() {
  (cd "$home" && timeout --kill-after=5 "$build_limit_seconds" ip netns exec "$client" \
    setpriv --reuid="$uid" --regid="$gid" --init-groups "${user_env[@]}" "$@")
}

# --- the test network: the user's namespace and the host at 192.168.1.1 -----
ip netns add "$client"
ip netns add "$host"
ip link add c0 netns "$client" type veth peer name h0 netns "$host"
ip -n "$client" addr add 192.168.1.2/24 dev c0
ip -n "$host" addr add "$address/24" dev h0
for ns in "$client" "$host"; do ip -n "$ns" link set lo up; done
ip -n "$client" link set c0 up
ip -n "$host" link set h0 up
# Nobody may open datagram ICMP sockets: the kernel's default, set anyway.
ip netns exec "$client" sysctl -qw net.ipv4.ping_group_range="1 0"

as_user git -c advice.detachedHead=false clone -q "$work/given/quorvale.bundle" "$clone" ||
  fail "the user could not clone"
echo "the user $user (uid $uid) cloned $(as_user git -C "$clone" log -1 --format='%h %s') into a 0700 home"

# drive NAME PROGRAM: the user starts PROGRAM through the driver, on the
# driver's private Xvfb, in the user's namespace, clicks Ping with the
# default octets; the report goes to $work/run/NAME, the log to
# $work/NAME.log.
drive() {
  local name=$1 program=$2 status=0
  timeout --kill-after=5 "$((build_limit_seconds + drive_limit_seconds))" ip netns exec "$client" \
    setpriv --reuid="$uid" --regid="$gid" --init-groups "${user_env[@]}" \
    XDG_RUNTIME_DIR="$work/run" PYTHONPATH="$work/given/support" \
    dbus-run-session -- /usr/bin/python3 "$work/given/ping_through_window.py" \
    --startup-limit "$build_limit_seconds" --root-namespace "$(readlink /proc/self/ns/net)" \
    "$program" "$address" "$work/run/$name" >"$work/$name.log" 2>&1 || status=$?
  grep -e '^tools/run:' -e '^sudo:' "$work/$name.log" || true
  if [[ $status -ne 0 ]]; then
    grep -v -e XDG_RUNTIME_DIR -e 'SpiRegistry daemon' "$work/$name.log" | tail -n 40 || true
    fail "$name: the window could not be driven (exit $status)"
  fi
  echo "--- $name: report"; cat "$work/run/$name"
}

# expect_report NAME STATUS TIME_PATTERN
expect_report() {
  local -a lines
  mapfile -t lines <"$work/run/$1"
  [[ ${#lines[@]} -eq 3 ]] || fail "$1: the report has ${#lines[@]} lines, not 3"
  [[ ${lines[0]} == "Reply from $address" ]] || fail "$1: line 1 is \"${lines[0]}\""
  [[ ${lines[1]} == "Status $2" ]] || fail "$1: line 2 is \"${lines[1]}\", not \"Status $2\""
  [[ ${lines[2]} =~ ^Time\ =\ $3\ ms$ ]] || fail "$1: line 3 is \"${lines[2]}\""
}

expect_no_thread_capability() {
  [[ -s $work/run/$1.threads ]] || fail "$1: no thread of the window was read"
  while read -r tid sets; do
    [[ $sets == "0000000000000000 0000000000000000 0000000000000000 0000000000000000" ]] ||
      fail "$1: thread $tid of the window holds a capability: $sets"
  done <"$work/run/$1.threads"
  echo "$1: $(wc -l <"$work/run/$1.threads") threads of the window, every capability set empty"
}

granted_files() { getcap -r "$clone" 2>/dev/null || true; }

# --- 2. no sudo rights: the grant is declined --------------------------------
drive declined "$clone/tools/run"
expect_report declined "Unknown Response" 0
grep -q '^tools/run: no capability granted: the window opens, but every Ping reports "Unknown Response"' \
  "$work/declined.log" || fail "declined: tools/run did not say why Ping cannot work"
[[ -z $(granted_files) ]] || fail "declined: a file carries a capability: $(granted_files)"
echo "PASS: without sudo rights the window opens and says Unknown Response, and tools/run says why"

# --- 3. a sudo rule for exactly the grant ------------------------------------
printf '%s ALL=(root) NOPASSWD: %s cap_net_raw\\=p %s\n' "$user" "$(command -v setcap)" "$helper" >"$rule.tmp"
chmod 440 "$rule.tmp"
visudo -cqf "$rule.tmp" || fail "the sudo rule does not parse: $(cat "$rule.tmp")"
mv "$rule.tmp" "$rule"

drive granted "$clone/tools/run"
grep -q "^tools/run: granting cap_net_raw=p to $helper through sudo: " "$work/granted.log" ||
  fail "granted: tools/run did not say what it grants to which file"
expect_report granted "Success!" "[0-9]+"
expect_no_thread_capability granted
[[ $(granted_files) == "$helper cap_net_raw=p" ]] ||
  fail "granted: the files with a capability are \"$(granted_files)\", not the helper alone"
echo "PASS: tools/run granted the helper alone, and the window pinged $address through it"

# --- 4. a rebuild drops the capability; tools/run grants it again -------------
inode=$(stat -c %i "$helper")
as_user touch "$clone/icmp_helper/main.cpp"
as_user cmake --build "$clone/build-app" >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; fail "the rebuild failed"; }
echo "rebuilt: helper inode $inode -> $(stat -c %i "$helper")"
[[ -z $(granted_files) ]] || fail "rebuilt: the new helper still carries a capability: $(granted_files)"
as_user "$clone/tools/run" >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "tools/run without a display failed"; }
grep '^tools/run:' "$work/again.log"
grep -q "^tools/run: granting cap_net_raw=p to $helper through sudo: " "$work/again.log" ||
  fail "again: tools/run did not grant again after the rebuild"
grep -q '^tools/run: no display' "$work/again.log" || fail "again: tools/run did not say it has no display"
[[ $(granted_files) == "$helper cap_net_raw=p" ]] || fail "again: the grant is \"$(granted_files)\""
echo "PASS: a rebuild drops the capability and tools/run grants it again"

# --- 5. an installed copy never uses the build tree's helper -----------------
as_user cmake --install "$clone/build-app" --prefix "$home/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the user's install failed"; }
rm -f "$home/prefix/libexec/quorvale/quorvale-icmp-helper"
drive installed "$home/prefix/bin/quorvale"
expect_report installed "Unknown Response" 0
echo "PASS: an installed copy without its helper did not reach for the build tree's granted one"

# --- 6. nobody is asked for root where no grant is needed --------------------
# expect_no_grant NAME LOG: tools/run called no sudo, granted nothing.
expect_no_grant() {
  grep -e '^tools/run:' -e '^sudo:' "$2" || true
  [[ ! -e $sudo_calls ]] || fail "$1: tools/run called sudo: $(cat "$sudo_calls")"
  if grep -q '^tools/run: granting' "$2"; then fail "$1: tools/run offered a grant"; fi
  [[ -z $(granted_files) ]] || fail "$1: a file carries a capability: $(granted_files)"
  echo "PASS: $1: no sudo, nothing granted"
}
as_user touch "$clone/icmp_helper/main.cpp"
as_user cmake --build "$clone/build-app" >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; fail "the rebuild failed"; }
[[ -z $(granted_files) ]] || fail "rebuilt: the new helper still carries a capability: $(granted_files)"
ip netns exec "$client" sysctl -qw net.ipv4.ping_group_range="$gid $gid"
as_user env PATH="$work/given/no-sudo:$user_path" "$clone/tools/run" >"$work/allowed.log" 2>&1 ||
  { cat "$work/allowed.log"; fail "tools/run failed where datagram sockets are allowed"; }
expect_no_grant datagram_sockets_allowed "$work/allowed.log"
ip netns exec "$client" sysctl -qw net.ipv4.ping_group_range="1 0"
# Root last, since its run leaves files of root's in the user's build tree.
(cd "$clone" && timeout --kill-after=5 "$build_limit_seconds" ip netns exec "$client" \
  env -i HOME="$work/run" PATH="$work/given/no-sudo:$user_path" QUORVALE_JOBS="${QUORVALE_JOBS:-$(nproc)}" \
  tools/run) >"$work/root.log" 2>&1 || { cat "$work/root.log"; fail "tools/run failed for root"; }
expect_no_grant root "$work/root.log"
