#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# New users, from a fresh copy of the working tree to a window that pings,
# through the README's first command (tools/run), on a kernel that refuses
# the users' datagram ICMP sockets (net.ipv4.ping_group_range "1 0", as on
# Debian 12), each from a home folder only it can enter:
#   1. a user without sudo rights: tools/run builds, asks nothing, runs no
#      command through sudo, and prints the two lines an administrator
#      would run and that it offers this again; once they are run as
#      root, the window pings;
#   2. a sudo user who declines: the same two lines, nothing changed;
#   3. copies of the helper that the old tools/run had root grant, left in
#      /var/lib/quorvale-build/UID/: tools/run offers to remove them, and
#      after yes no file there holds a capability;
#   4. a sudo user who accepts: tools/run says in two lines what the change
#      allows and how to undo it, sets the range now and in
#      /etc/sysctl.d/60-quorvale.conf, and a click through AT-SPI reaches
#      the test host ("Status Success!") through a datagram socket: the
#      only helper the window could start is the build tree's, which holds
#      no capability, and `getcap -r` over /home /tmp /var /opt /usr/local
#      lists nothing;
#   5. where the range already allows the user's group, and for root in a
#      copy of its own, tools/run asks nothing and calls no sudo.
# Every run leaves nothing of root's in the user's checkout, and no line of
# tools/run's runs past 160 characters.
# The users run in a network namespace of the test's own, so the range
# tools/run sets through sudo is that namespace's, never the machine's;
# the file it writes in /etc/sysctl.d/ is put back as it was (absent, or
# its old content) on every exit path, and the machine's own range is
# checked unchanged at the end. The test host is 192.168.1.1 in a second
# namespace, linked to the users' by a veth pair; nothing leaves the two.
#
#   new_user_run_test.sh SOURCE_DIR
#     SOURCE_DIR  the checkout; its working tree, committed or not, is what
#                 the users get
# Builds with QUORVALE_JOBS jobs (default: every core).
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true). The users, their sudo rules, the
# namespaces, the old copies, the sysctl file and the work folder are
# removed on every exit path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../../tests/support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../../tests/support/test_user.sh"
# shellcheck source=tests/support/test_network.sh
source "$here/../../tests/support/test_network.sh"

[[ $# -eq 1 ]] || { echo "usage: $0 SOURCE_DIR" >&2; exit 2; }
source_dir=$1
readonly address=192.168.1.1
readonly user_path=/usr/bin:/bin
readonly build_limit_seconds=600   # the user's first build, inside the ctest TIMEOUT
readonly drive_limit_seconds=90

fail() { echo "FAIL: $*" >&2; exit 1; }
require_root "test users, sudo rules, network namespaces, a grant folder"
require_tools git:git sudo:sudo visudo:sudo ip:iproute2 getcap:libcap2-bin setcap:libcap2-bin Xvfb:xvfb \
  xdotool:xdotool dbus-run-session:dbus
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
  skip_test "Debian's /usr/bin/python3 with pyatspi is missing (python3-pyatspi)"
fi

user=qv-new-$$
test_network_begin qvn
client=$(test_network_name cli)
rule=/etc/sudoers.d/qv-new-$$
# What tools/run writes, and where the old tools/run left granted copies.
readonly sysctl_file=/etc/sysctl.d/60-quorvale.conf
readonly old_grants=/var/lib/quorvale-build
# Not under /tmp: the window runs only a helper in folders nobody else can
# change, and everyone can write /tmp.
work=$(realpath "$(mktemp -d /run/qv-new-XXXXXX)")
machine_range=$(sysctl -n net.ipv4.ping_group_range)
sysctl_file_before=absent
if [[ -e $sysctl_file ]]; then
  sysctl_file_before=$work/sysctl-file-before
  cp -a "$sysctl_file" "$sysctl_file_before"
fi
made_old_grants=no
old_copies=
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  rm -f "$rule" "$rule.tmp"
  remove_test_user "$user"
  test_network_remove
  if [[ $sysctl_file_before == absent ]]; then rm -f "$sysctl_file"; else cp -a "$sysctl_file_before" "$sysctl_file"; fi
  [[ -z $old_copies ]] || rm -rf "$old_copies"
  [[ $made_old_grants == no ]] || rmdir "$old_grants" 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
run_on_exit cleanup

# --- the user, its home and what the test hands over --------------------------
home=$work/home
add_test_user "$user" "$home"
user_uid=$uid user_gid=$gid
chmod 755 "$work"
mkdir -m 700 "$home" "$work/run"
chown "$uid:$gid" "$home" "$work/run"
# The user cannot enter the checkout's folders: root packs the working
# tree (tracked files as they are now, and new files not ignored) and the
# window driver into folders of the test's own that the user can read.
install -m 755 -d "$work/given" "$work/given/support" "$work/given/sudo"
"$source_dir/tools/working-tree-files" "$source_dir" |
  tar -C "$source_dir" --null -T - -cf "$work/given/quorvale.tar" || fail "could not pack $source_dir"
chmod 644 "$work/given/quorvale.tar"
install -m 644 "$here/ping_through_window.py" "$work/given/"
install -m 644 "$here/../../tools/private_x_server.py" "$here/../../tools/atspi_window.py" \
  "$here/../../tools/processes.py" "$work/given/support/"
# A sudo that notes every call (one line, the arguments) and runs the real
# one: what tools/run asks of sudo, and the commands it has root run.
sudo_calls=$work/run/sudo-calls
printf '#!/bin/sh\necho "$*" >>%s\nexec /usr/bin/sudo "$@"\n' "$sudo_calls" >"$work/given/sudo/sudo"
chmod 755 "$work/given/sudo/sudo"

clone=$home/quorvale
window=$clone/build-app/bin/quorvale
helper=$clone/build-app/libexec/quorvale/quorvale-icmp-helper
user_env=(env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$work/given/sudo:$user_path" LANG=C.UTF-8
  QUORVALE_JOBS="${QUORVALE_JOBS:-$(nproc)}")
as_user() {
  (cd "$home" && timeout --kill-after=5 "$build_limit_seconds" ip netns exec "$client" \
    setpriv --reuid="$user_uid" --regid="$user_gid" --init-groups "${user_env[@]}" "$@")
}

# --- the test network: the user's namespace and the host at 192.168.1.1 -------
test_network_namespace cli
test_network_namespace host
test_network_link cli c0 192.168.1.2/24 host h0 "$address/24"
# Nobody may open datagram ICMP sockets, as on Debian 12, and no file of
# tools/run's: each part starts from there.
refuse_everyone() {
  test_network_ping_groups cli nobody
  rm -f "$sysctl_file"
}
refuse_everyone
client_range() { ip netns exec "$client" sysctl -n net.ipv4.ping_group_range | tr -s '\t ' ' '; }

as_user sh -c "mkdir '$clone' && tar -C '$clone' -xf '$work/given/quorvale.tar' && cd '$clone' &&
  git init -q && git add -A && git -c user.name=new -c user.email=new@localhost commit -qm 'working tree'" ||
  fail "the user could not unpack the working tree"
echo "the user $user (uid $user_uid) has the working tree in a 0700 home"

# drive NAME PROGRAM [ANSWERS]: the user starts PROGRAM through the driver,
# on the driver's private Xvfb, in the user's namespace, with ANSWERS on its
# standard input, and clicks Ping with the default octets; the report goes
# to $work/run/NAME, the log to $work/NAME.log.
drive() {
  local name=$1 program=$2 answers=${3:-} status=0
  timeout --kill-after=5 "$((build_limit_seconds + drive_limit_seconds))" ip netns exec "$client" \
    setpriv --reuid="$user_uid" --regid="$user_gid" --init-groups "${user_env[@]}" \
    XDG_RUNTIME_DIR="$work/run" PYTHONPATH="$work/given/support" \
    dbus-run-session -- /usr/bin/python3 "$work/given/ping_through_window.py" \
    --startup-limit "$build_limit_seconds" --root-namespace "$(readlink /proc/self/ns/net)" \
    --answers "$answers" "$program" "$address" "$work/run/$name" >"$work/$name.log" 2>&1 || status=$?
  grep -e '^tools/run:' -e '^sudo:' "$work/$name.log" || true
  if [[ $status -ne 0 ]]; then
    grep -v -e XDG_RUNTIME_DIR -e 'SpiRegistry daemon' "$work/$name.log" | tail -n 40 || true
    fail "$name: the window could not be driven (exit $status)"
  fi
  echo "--- $name: report"; cat "$work/run/$name"
}

# run_tools_run NAME ANSWERS: tools/run without a display, as the user,
# ANSWERS on its standard input; the log goes to $work/NAME.log.
run_tools_run() {
  as_user env -u DISPLAY "$clone/tools/run" <<<"$2" >"$work/$1.log" 2>&1 ||
    { cat "$work/$1.log"; fail "$1: tools/run failed"; }
  grep -e '^tools/run:' -e '^sudo:' "$work/$1.log" || true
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

# Every file that carries a capability where a source build could put one,
# less those that did before the test began (none on a fresh Debian; on a
# shared machine, say, the Debian roots of other tests).
all_capable_files() { getcap -r /home /tmp /var /opt /usr/local "$work" 2>/dev/null | sort || true; }
all_capable_files >"$work/capable-before"
capable_files() { all_capable_files | comm -13 "$work/capable-before" - || true; }

# expect_tidy NAME: tools/run's lines are short, and nothing in the
# checkout is root's.
expect_tidy() {
  local long rooted
  long=$(grep '^tools/run:' "$work/$1.log" | awk 'length > 160' || true)
  [[ -z $long ]] || fail "$1: tools/run printed a line past 160 characters: $long"
  rooted=$(find "$clone" -uid 0 -print -quit)
  [[ -z $rooted ]] || fail "$1: the run left a file of root's in the checkout: $rooted"
}

# The sudo calls since the last look, one a line, and forget them.
take_sudo_calls() { [[ ! -e $sudo_calls ]] || { cat "$sudo_calls"; rm -f "$sudo_calls"; }; }
# Of those, the ones that had root run a command (not sudo -n -l questions).
commands_run_as_root() { grep -v -e '^-n -l' -e '^-l' || true; }

# sudo_rule LINE...: the sudo rules of this test, checked before they count.
sudo_rule() {
  printf '%s\n' "$@" >"$rule.tmp"
  chmod 440 "$rule.tmp"
  visudo -cqf "$rule.tmp" || fail "the sudo rule does not parse: $(cat "$rule.tmp")"
  mv "$rule.tmp" "$rule"
}

# The two lines an administrator runs as root, as tools/run must print them.
readonly admin_now='/usr/sbin/sysctl -w net.ipv4.ping_group_range="0 2147483647"'
readonly admin_persistent="echo 'net.ipv4.ping_group_range = 0 2147483647' > /etc/sysctl.d/60-quorvale.conf"
readonly persistent_content='net.ipv4.ping_group_range = 0 2147483647'

# The README gives the same two lines, in the block after its marker.
readme_lines=$(awk '
  { line = $0; sub(/^ +/, "", line) }
  line == "<!-- readme-command: admin-sysctl -->" { found = 1; next }
  found && line ~ /^```/ { if (inside) exit; inside = 1; next }
  inside { print line }' "$source_dir/README.md")
[[ $readme_lines == "$admin_now"$'\n'"$admin_persistent" ]] ||
  fail "the README's administrator lines are \"$readme_lines\""

# expect_admin_lines NAME: tools/run printed the two lines, exactly, and
# that it offers this again; nothing was changed.
expect_admin_lines() {
  local printed
  printed=$(sed -n 's/^tools\/run:   //p' "$work/$1.log")
  [[ $printed == "$admin_now"$'\n'"$admin_persistent" ]] || fail "$1: the administrator's lines are \"$printed\""
  grep -qx 'tools/run: tools/run offers this again on its next run' "$work/$1.log" ||
    fail "$1: tools/run did not say that it offers this again"
  [[ $(client_range) == "1 0" ]] || fail "$1: the range is now \"$(client_range)\""
  [[ ! -e $sysctl_file ]] || fail "$1: $sysctl_file was written"
}

# admin_runs_the_lines NAME: root runs the two lines tools/run printed, as
# printed, in the user's namespace; then the window pings.
admin_runs_the_lines() {
  local line
  while read -r line; do
    ip netns exec "$client" sh -c "$line" >/dev/null || fail "$1: the administrator's line failed: $line"
  done < <(sed -n 's/^tools\/run:   //p' "$work/$1.log")
  [[ $(client_range) == "0 2147483647" ]] || fail "$1: after the lines the range is \"$(client_range)\""
  [[ $(cat "$sysctl_file") == "$persistent_content" ]] || fail "$1: $sysctl_file holds \"$(cat "$sysctl_file")\""
  drive "$1-after-admin" "$window"
  expect_report "$1-after-admin" "Success!" "[0-9]+"
  expect_no_thread_capability "$1-after-admin"
}

# --- 1. no sudo rights --------------------------------------------------------
run_tools_run no-sudo ""
asked=$(take_sudo_calls)
[[ -z $(commands_run_as_root <<<"$asked") ]] || fail "no-sudo: tools/run asked sudo to run: $asked"
if grep -q '\[y/N\]' "$work/no-sudo.log"; then fail "no-sudo: tools/run asked a question"; fi
expect_admin_lines no-sudo
expect_tidy no-sudo
[[ -z $(capable_files) ]] || fail "no-sudo: a file carries a capability: $(capable_files)"
admin_runs_the_lines no-sudo
refuse_everyone
echo "PASS: without sudo rights tools/run asks nothing and prints the administrator's two lines, which let the window ping"

# --- 2. a sudo user declines --------------------------------------------------
sudo_rule "$user ALL=(root) NOPASSWD: ALL"
take_sudo_calls >/dev/null
run_tools_run declined "n"
grep -q '\[y/N\]' "$work/declined.log" || fail "declined: tools/run did not ask"
[[ -z $(take_sudo_calls | commands_run_as_root) ]] || fail "declined: tools/run had root run a command"
expect_admin_lines declined
expect_tidy declined
admin_runs_the_lines declined
refuse_everyone
echo "PASS: a sudo user who declines gets the administrator's two lines, and nothing changes until they are run"

# --- 3. old granted copies ----------------------------------------------------
# As the old tools/run left them: a root-owned copy with cap_net_raw=p in
# a folder of root's per user and build.
[[ -e $old_grants ]] || { install -m 755 -d "$old_grants"; made_old_grants=yes; }
old_copies=$old_grants/$user_uid
install -m 755 -d "$old_copies" "$old_copies/0123abcd"
install -m 755 "$helper" "$old_copies/0123abcd/quorvale-icmp-helper"
setcap cap_net_raw=p "$old_copies/0123abcd/quorvale-icmp-helper"
take_sudo_calls >/dev/null
run_tools_run old-copies $'y\nn'
ran=$(take_sudo_calls | commands_run_as_root)
[[ $ran == "/usr/bin/rm -rf --one-file-system -- $old_copies" ]] || fail "old-copies: root ran \"$ran\""
grep -qF "tools/run:   $old_copies/0123abcd/quorvale-icmp-helper cap_net_raw=p" "$work/old-copies.log" ||
  fail "old-copies: tools/run did not list the copy it found"
grep -qx "tools/run: removed $old_copies" "$work/old-copies.log" || fail "old-copies: tools/run did not say it removed them"
[[ ! -e $old_copies ]] || fail "old-copies: $old_copies is still there"
left=$(getcap -r "$old_grants" 2>/dev/null || true)
[[ -z $left ]] || fail "old-copies: files with a capability are left: $left"
[[ -z $(capable_files) ]] || fail "old-copies: a file carries a capability: $(capable_files)"
expect_tidy old-copies
echo "PASS: tools/run offered to remove the old granted copy, and after yes no capable file is left"

# --- 4. a sudo user accepts ---------------------------------------------------
take_sudo_calls >/dev/null
drive accepted "$clone/tools/run" "y"
expect_report accepted "Success!" "[0-9]+"
expect_no_thread_capability accepted
grep -qxF 'tools/run: setting net.ipv4.ping_group_range to "0 2147483647" lets every local user send ICMP echo through datagram sockets; it gives nobody a raw socket' \
  "$work/accepted.log" || fail "accepted: tools/run did not say what the change allows"
grep -qxF 'tools/run: to undo it: sudo rm /etc/sysctl.d/60-quorvale.conf && sudo /usr/sbin/sysctl -w net.ipv4.ping_group_range="1 0"' \
  "$work/accepted.log" || fail "accepted: tools/run did not say how to undo it"
[[ $(client_range) == "0 2147483647" ]] || fail "accepted: the range is \"$(client_range)\""
[[ $(cat "$sysctl_file") == "$persistent_content" ]] || fail "accepted: $sysctl_file holds \"$(cat "$sysctl_file")\""
[[ $(stat -c '%u %a' "$sysctl_file") == "0 644" ]] || fail "accepted: $sysctl_file is $(stat -c '%U %a' "$sysctl_file")"
# The build tree's helper, the only one the window could have started, holds
# no capability, so the report came through a datagram socket.
[[ -z $(getcap "$helper") ]] || fail "accepted: the build tree's helper holds a capability"
[[ -z $(capable_files) ]] || fail "accepted: a file carries a capability: $(capable_files)"
ran=$(take_sudo_calls | commands_run_as_root)
[[ $ran == "/usr/sbin/sysctl -q -w net.ipv4.ping_group_range=0 2147483647"$'\n'"/usr/bin/tee $sysctl_file" ]] ||
  fail "accepted: root ran \"$ran\", not the range's sysctl and tee alone"
expect_tidy accepted
echo "PASS: a sudo user who accepts gets the range now and in $sysctl_file, and the window pings $address with no capable file anywhere"

# --- 5. nobody is asked where nothing is needed -------------------------------
# expect_nothing_asked NAME: tools/run asked nothing and called no sudo.
expect_nothing_asked() {
  local asked
  asked=$(take_sudo_calls)
  [[ -z $asked ]] || fail "$1: tools/run called sudo: $asked"
  if grep -q -e '\[y/N\]' -e 'ping_group_range' "$work/$1.log"; then fail "$1: tools/run offered a change"; fi
  echo "PASS: $1: nothing asked, no sudo"
}
take_sudo_calls >/dev/null
run_tools_run datagram-allowed ""
expect_nothing_asked datagram-allowed
refuse_everyone
ip netns exec "$client" sysctl -qw net.ipv4.ping_group_range="$user_gid $user_gid"
run_tools_run own-group-allowed ""
expect_nothing_asked own-group-allowed
refuse_everyone
# Root, in a 0700 home of its own with its own copy of the working tree.
root_home=$work/root-home
root_clone=$root_home/quorvale
mkdir -m 700 "$root_home" "$root_clone"
tar -C "$root_clone" -xf "$work/given/quorvale.tar"
(cd "$root_clone" && timeout --kill-after=5 "$build_limit_seconds" ip netns exec "$client" \
  env -i HOME="$root_home" PATH="$work/given/sudo:$user_path" \
  QUORVALE_JOBS="${QUORVALE_JOBS:-$(nproc)}" tools/run </dev/null) >"$work/root.log" 2>&1 ||
  { cat "$work/root.log"; fail "tools/run failed for root"; }
expect_nothing_asked root
[[ ! -e $sysctl_file ]] || fail "root: $sysctl_file was written"

[[ $(sysctl -n net.ipv4.ping_group_range) == "$machine_range" ]] ||
  fail "the machine's own range changed: \"$machine_range\" became \"$(sysctl -n net.ipv4.ping_group_range)\""
echo "PASS"
