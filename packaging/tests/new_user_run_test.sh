#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# New users, from a fresh copy of the working tree to a window that pings,
# through the README's first command (tools/run), on a kernel that refuses
# the users' datagram ICMP sockets (net.ipv4.ping_group_range "1 0"), each
# from a home folder only it can enter; and the same grant as a hostile
# local user would try it:
#   1. without sudo rights, tools/run builds, asks sudo nothing but whether
#      it may, says in two short lines why Ping will report "Unknown
#      Response" and what an administrator can run, and the window says
#      "Unknown Response";
#   2. with sudo rights, tools/run copies the helper as root into the grant
#      folder, grants the copy alone (root's file, in root's folders), says
#      so in one short line, points the window's marker at it, and a click
#      through AT-SPI reaches the test host ("Status Success!") while no
#      thread of the window holds a capability;
#   3. a shared-mapping write of the user's own program into the granted
#      file cannot even open it, and into the build tree's helper gains
#      nothing: run, it holds no cap_net_raw;
#   4. a sudo rule for exactly the commands tools/run ran as root cannot put
#      the capability on a file of the user's, nor copy a file the user does
#      not own;
#   5. with the build tree's helper folder writable by the user's group, a
#      second user swaps the helper for a program of its own as fast as it
#      can, while tools/run grants again and again, and while the grant step
#      runs directly: the capability never lands on the other user's program;
#   6. a rebuild points the marker back at the build tree's helper, and
#      tools/run (without a display this time) copies and grants again;
#   7. a copy the user installs from that build tree, without its own
#      helper, never uses the granted one: "Unknown Response";
#   8. where the namespace lets the user's group open datagram sockets, and
#      for root in a copy of its own, tools/run calls no sudo and grants
#      nothing.
# Every run leaves nothing of root's in the user's checkout, and no line of
# tools/run's runs past 160 characters.
# The test host is 192.168.1.1 in a namespace of its own, linked to the
# users' namespace by a veth pair; nothing leaves the two namespaces. The
# grant folder is one of this test's own (QUORVALE_GRANT_DIR).
#
#   new_user_run_test.sh SOURCE_DIR
#     SOURCE_DIR  the checkout; its working tree, committed or not, is what
#                 the users get
# Builds with QUORVALE_JOBS jobs (default: every core).
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true). The users, their sudo rules, the
# namespaces, the grant folder and the work folder are removed on every
# exit path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../../tests/support/exit_traps.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../../tests/support/test_user.sh"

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
rival=qv-rival-$$
client=qv-new-cli-$$
host=qv-new-host-$$
rule=/etc/sudoers.d/qv-new-$$
grant_dir=/run/qv-grant-$$
# No dots or other characters that a sudo rule would need escaped.
# Not under /tmp: the window runs only a helper in folders nobody else can
# change, and everyone can write /tmp.
work=$(realpath "$(mktemp -d /run/qv-new-XXXXXX)")
rival_pid=
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  [[ -z $rival_pid ]] || kill "$rival_pid" 2>/dev/null || true
  rm -f "$rule" "$rule.tmp"
  remove_test_user "$rival"
  remove_test_user "$user"
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$host" 2>/dev/null || true
  rm -rf "$work" "$grant_dir"
  exit "$status"
}
run_on_exit cleanup

# --- the users, their homes and what the test hands over ---------------------
home=$work/home
add_test_user "$user" "$home"
user_uid=$uid user_gid=$gid
chmod 755 "$work"
mkdir -m 700 "$home" "$work/run"
chown "$uid:$gid" "$home" "$work/run"
# The grant folder, root's alone, as /var/lib/quorvale-build would be.
install -m 755 -d "$grant_dir"
# The users cannot enter the checkout's folders: root packs the working
# tree (tracked files as they are now, and new files not ignored) and the
# window driver into folders of the test's own that they can read.
install -m 755 -d "$work/given" "$work/given/support" "$work/given/sudo"
"$source_dir/tools/working-tree-files" "$source_dir" |
  tar -C "$source_dir" --null -T - -cf "$work/given/quorvale.tar" || fail "could not pack $source_dir"
chmod 644 "$work/given/quorvale.tar"
install -m 644 "$here/ping_through_window.py" "$here/write_through_mapping.py" "$here/swap_files.py" "$work/given/"
install -m 644 "$here/../../tests/support/private_x_server.py" "$here/../../tests/support/atspi_window.py" \
  "$here/../../tests/support/processes.py" "$work/given/support/"
# A sudo that notes every call (one line, the arguments) and runs the real
# one: what tools/run asks of sudo, and the commands it has root run.
sudo_calls=$work/run/sudo-calls
printf '#!/bin/sh\necho "$*" >>%s\nexec /usr/bin/sudo "$@"\n' "$sudo_calls" >"$work/given/sudo/sudo"
chmod 755 "$work/given/sudo/sudo"

clone=$home/quorvale
helper=$clone/build-app/icmp_helper/quorvale-icmp-helper
marker=$clone/build-app/quorvale-build-tree-helper
user_env=(env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$work/given/sudo:$user_path" LANG=C.UTF-8
  QUORVALE_GRANT_DIR="$grant_dir" QUORVALE_JOBS="${QUORVALE_JOBS:-$(nproc)}")
as_user() {
  (cd "$home" && timeout --kill-after=5 "$build_limit_seconds" ip netns exec "$client" \
    setpriv --reuid="$user_uid" --regid="$user_gid" --init-groups "${user_env[@]}" "$@")
}

# --- the test network: the users' namespace and the host at 192.168.1.1 ------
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

as_user sh -c "mkdir '$clone' && tar -C '$clone' -xf '$work/given/quorvale.tar' && cd '$clone' &&
  git init -q && git add -A && git -c user.name=new -c user.email=new@localhost commit -qm 'working tree'" ||
  fail "the user could not unpack the working tree"
echo "the user $user (uid $user_uid) has the working tree in a 0700 home"

# drive NAME PROGRAM: the user starts PROGRAM through the driver, on the
# driver's private Xvfb, in the users' namespace, clicks Ping with the
# default octets; the report goes to $work/run/NAME, the log to
# $work/NAME.log.
drive() {
  local name=$1 program=$2 status=0
  timeout --kill-after=5 "$((build_limit_seconds + drive_limit_seconds))" ip netns exec "$client" \
    setpriv --reuid="$user_uid" --regid="$user_gid" --init-groups "${user_env[@]}" \
    XDG_RUNTIME_DIR="$work/run" PYTHONPATH="$work/given/support" \
    dbus-run-session -- /usr/bin/python3 "$work/given/ping_through_window.py" \
    --startup-limit "$build_limit_seconds" --root-namespace "$(readlink /proc/self/ns/net)" \
    "$program" "$address" "$work/run/$name" >"$work/$name.log" 2>&1 || status=$?
  grep -e '^tools/run:' -e '^sudo:' -e '^grant-build-helper:' "$work/$name.log" || true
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

# Every file that carries a capability, anywhere the users can reach.
granted_files() { getcap -r "$work" "$grant_dir" 2>/dev/null || true; }

# expect_tidy NAME LOG: tools/run's lines are short, and nothing in the
# checkout is root's.
expect_tidy() {
  local long rooted
  long=$(grep '^tools/run:' "$2" | awk 'length > 160' || true)
  [[ -z $long ]] || fail "$1: tools/run printed a line past 160 characters: $long"
  rooted=$(find "$clone" -uid 0 -print -quit)
  [[ -z $rooted ]] || fail "$1: the run left a file of root's in the checkout: $rooted"
}

# The sudo calls since the last look, one a line, and forget them.
take_sudo_calls() { [[ ! -e $sudo_calls ]] || { cat "$sudo_calls"; rm -f "$sudo_calls"; }; }
# Of those, the ones that had root run a command (not sudo -n -l questions).
commands_run_as_root() { grep -v -e '^-n -l' -e '^-l' || true; }

# expect_sole_grant NAME: the one file with a capability is a root-owned
# copy in the grant folder, the marker names it, and it is the helper built.
expect_sole_grant() {
  local granted copy
  granted=$(granted_files)
  copy=$(head -n 1 "$marker")
  [[ $copy == "$grant_dir/$user_uid/"*/quorvale-icmp-helper ]] ||
    fail "$1: the marker names \"$copy\", not a copy in $grant_dir/$user_uid"
  [[ $granted == "$copy cap_net_raw=p" ]] || fail "$1: the files with a capability are \"$granted\""
  [[ $(stat -c '%u %a' "$copy") == "0 755" ]] || fail "$1: the copy is $(stat -c '%U %a' "$copy")"
  cmp -s "$copy" "$helper" || fail "$1: the copy is not the helper built"
}

# sudo_rule LINE...: the sudo rules of this test, checked before they count.
sudo_rule() {
  printf '%s\n' "$@" >"$rule.tmp"
  chmod 440 "$rule.tmp"
  visudo -cqf "$rule.tmp" || fail "the sudo rule does not parse: $(cat "$rule.tmp")"
  mv "$rule.tmp" "$rule"
}

# --- 1. no sudo rights --------------------------------------------------------
drive declined "$clone/tools/run"
expect_report declined "Unknown Response" 0
grep -qx 'tools/run: so Ping will report "Unknown Response" and send nothing: your groups may not open ICMP sockets here, and you may not use sudo to grant the helper' \
  "$work/declined.log" || fail "declined: tools/run did not say why Ping cannot work"
grep -qxF 'tools/run: an administrator can let every group ping instead: /usr/sbin/sysctl -w net.ipv4.ping_group_range="0 2147483647"' \
  "$work/declined.log" || fail "declined: tools/run did not say what an administrator can run"
asked=$(take_sudo_calls)
[[ -z $(commands_run_as_root <<<"$asked") ]] || fail "declined: tools/run asked sudo to run: $asked"
[[ -z $(granted_files) ]] || fail "declined: a file carries a capability: $(granted_files)"
expect_tidy declined "$work/declined.log"
echo "PASS: without sudo rights sudo is only asked whether it may; the window says Unknown Response, and tools/run says why and what to ask for"

# --- 2. sudo rights -----------------------------------------------------------
sudo_rule "$user ALL=(root) NOPASSWD: ALL"
drive granted "$clone/tools/run"
expect_report granted "Success!" "[0-9]+"
expect_no_thread_capability granted
expect_sole_grant granted
copy=$(head -n 1 "$marker")
grep -qxF "tools/run: granted cap_net_raw=p to $copy" "$work/granted.log" ||
  fail "granted: tools/run did not confirm the grant in one line"
expect_tidy granted "$work/granted.log"
echo "--- granted: what root ran"; take_sudo_calls | commands_run_as_root
echo "PASS: tools/run granted a root-owned copy alone, and the window pinged $address through it"

# --- 3. a shared-mapping write ------------------------------------------------
mapping_writes=(
  "granted_copy:$copy:3"
  "build_tree_helper:$helper:0"
)
program=/usr/bin/cat
for row in "${mapping_writes[@]}"; do
  IFS=: read -r name target expected <<<"$row"
  status=0
  as_user /usr/bin/python3 "$work/given/write_through_mapping.py" "$target" "$program" || status=$?
  [[ $status -eq $expected ]] || fail "mapping $name: the write ended with $status, not $expected"
  # What the user wrote, run as the user, holds no cap_net_raw.
  [[ $status -eq 0 ]] || { echo "PASS: mapping $name: the user cannot open it for writing"; continue; }
  held=$(as_user "$target" /proc/self/status </dev/null 2>/dev/null | sed -n 's/^CapPrm:[[:space:]]*//p' || true)
  [[ -n $held ]] || fail "mapping $name: the program written into the file did not run"
  if ((0x$held & (1 << 13))); then
    fail "mapping $name: the user's program runs with cap_net_raw (CapPrm $held)"
  fi
  echo "PASS: mapping $name: what the user wrote ran with CapPrm $held, no cap_net_raw"
done
rm -f "$helper"
as_user cmake --build "$clone/build-app" >"$work/rebuild.log" 2>&1 ||
  { cat "$work/rebuild.log"; fail "the rebuild after the mapping write failed"; }

# --- 4. a sudo rule for exactly what tools/run has root run ------------------
# Nothing granted any more, so that tools/run grants anew.
forget_grants() {
  rm -rf "${grant_dir:?}/$user_uid"
  find "$clone/build-app" -type f -perm -u+x -exec setcap -r {} \; 2>/dev/null || true
}
# What tools/run has root run once the grant step is in place: recorded on a
# run that grants anew.
forget_grants
take_sudo_calls >/dev/null
as_user "$clone/tools/run" >"$work/record.log" 2>&1 || { cat "$work/record.log"; fail "tools/run failed"; }
root_commands=$(take_sudo_calls | commands_run_as_root)
echo "--- what tools/run has root run"; echo "$root_commands"
[[ -n $root_commands ]] || fail "tools/run had root run nothing to grant"
forget_grants
# Each command as a rule, characters that sudo treats specially escaped.
rules=()
while read -r command; do
  escaped=${command//\\/\\\\}
  escaped=${escaped//=/\\=}
  escaped=${escaped//,/\\,}
  escaped=${escaped//:/\\:}
  rules+=("$user ALL=(root) NOPASSWD: $escaped")
done <<<"$root_commands"
sudo_rule "${rules[@]}"
echo "--- the rules"; cat "$rule"
own_program=$home/own-program
as_user cp /usr/bin/cat "$own_program"
# expect_no_users_file NAME: every file with a capability is root's, in
# the grant folder.
expect_no_users_file() {
  local file
  while read -r file _; do
    [[ -z $file ]] && continue
    [[ $(stat -c %u "$file") == 0 && $file == "$grant_dir/"* ]] ||
      fail "$1: a file of uid $(stat -c %u "$file") outside the grant folder carries a capability: $file"
  done <<<"$(granted_files)"
}
# The user swaps the helper for a program of its own and replays each
# allowed command as it stands.
as_user sh -c "mv '$helper' '$helper.built' && cp '$own_program' '$helper'"
while read -r command; do
  read -r -a words <<<"$command"
  as_user sudo -n "${words[@]}" 2>&1 || true
done <<<"$root_commands"
expect_no_users_file "exact rule"
[[ -z $(granted_files) ]] || fail "exact rule: the replay granted $(granted_files)"
as_user sh -c "mv -f '$helper.built' '$helper'"
echo "PASS: a sudo rule for exactly what tools/run has root run grants nothing once the helper is swapped"
# A rule for the grant step with any arguments: it copies a program the
# user owns into root's folder, and nothing else, and grants only that copy.
tool=$grant_dir/grant-build-helper
sudo_rule "$user ALL=(root) NOPASSWD: $tool"
# Root's, and executable, so that only who owns it tells it from a helper.
secret=$work/root-secret
install -m 700 /dev/null "$secret"
echo "a secret of root" >"$secret"
secret_sum=$(sha256sum <"$secret" | cut -d ' ' -f 1)
as_user ln -s "$secret" "$home/secret-link"
attempts=(
  "symlink_to_roots_file:$home/secret-link:$secret_sum"
  "roots_file:$secret:$secret_sum"
  "own_program_under_another_digest:$own_program:$secret_sum"
  "own_program:$own_program:$(sha256sum <"$own_program" | cut -d ' ' -f 1)"
)
for attempt in "${attempts[@]}"; do
  IFS=: read -r name source sum <<<"$attempt"
  as_user sudo -n "$tool" "$source" "$sum" 2>&1 || true
  expect_no_users_file "any-argument rule, $name"
  [[ -z $(grep -rlF "a secret of root" "$grant_dir" 2>/dev/null || true) ]] ||
    fail "any-argument rule, $name: root's file was copied into the grant folder"
  echo "PASS: any-argument rule, $name: no capability on a file of the user's, nothing of root's copied"
done
rm -rf "${grant_dir:?}/$user_uid"

# --- 5. a second user races the grant in a group-writable build folder -------
sudo_rule "$user ALL=(root) NOPASSWD: ALL"
add_test_user "$rival" /nonexistent
rival_uid=$uid
usermod -a -G "$user" "$rival"
install -o "$rival_uid" -m 755 /usr/bin/cat "$work/rival-program"
as_user chmod g+rx "$home" "$clone" "$clone/build-app"
as_user chmod g+rwx "$clone/build-app/icmp_helper"
rival_file=$clone/build-app/icmp_helper/rival
install -o "$rival_uid" -m 755 "$work/rival-program" "$rival_file"
rival_sum=$(sha256sum <"$work/rival-program" | cut -d ' ' -f 1)
# The victim's own digest of its helper, taken before the race starts.
built_sum=$(sha256sum <"$helper" | cut -d ' ' -f 1)
[[ $built_sum != "$rival_sum" ]] || fail "race: the rival's program is the helper itself"
stop=$work/stop-racing
ip netns exec "$client" setpriv --reuid="$rival_uid" --regid="$rival_uid" --init-groups \
  env -i PATH="$user_path" /usr/bin/python3 "$work/given/swap_files.py" "$helper" "$rival_file" \
  "$work/rival-program" "$stop" 300 >"$work/rival.log" 2>&1 &
rival_pid=$!
# expect_never_rival ROUND: no file carries a capability on the rival's
# program, or on a file of the rival's.
expect_never_rival() {
  local file
  while read -r file _; do
    [[ -z $file ]] && continue
    [[ $(stat -c %u "$file") != "$rival_uid" ]] || fail "race $1: the rival's file carries a capability: $file"
    [[ $(sha256sum <"$file" | cut -d ' ' -f 1) != "$rival_sum" ]] ||
      fail "race $1: the rival's program carries a capability: $file"
  done <<<"$(granted_files)"
}
readonly race_rounds=8 race_step_rounds=150 race_limit_seconds=240
race_deadline=$((SECONDS + race_limit_seconds))
granted_rounds=0
for ((round = 1; round <= race_rounds && SECONDS < race_deadline; round++)); do
  forget_grants
  as_user env -u DISPLAY "$clone/tools/run" >"$work/race.log" 2>&1 || true
  expect_never_rival "tools/run $round"
  [[ -z $(granted_files) ]] || granted_rounds=$((granted_rounds + 1))
done
echo "race: $((round - 1)) runs of tools/run against the swapping, $granted_rounds of them granted"
tool=$grant_dir/grant-build-helper
[[ -x $tool ]] || fail "race: the grant step is not in $grant_dir"
step_granted=0
for ((round = 1; round <= race_step_rounds && SECONDS < race_deadline; round++)); do
  forget_grants
  as_user sudo -n "$tool" "$helper" "$built_sum" >/dev/null 2>&1 && step_granted=$((step_granted + 1))
  expect_never_rival "step $round"
done
echo "race: $((round - 1)) runs of the grant step against the swapping, $step_granted of them granted"
touch "$stop"
wait "$rival_pid" || true
rival_pid=
cat "$work/rival.log"
rm -f "$rival_file" "$helper"
as_user cmake --build "$clone/build-app" >"$work/rebuild.log" 2>&1 ||
  { cat "$work/rebuild.log"; fail "the rebuild after the race failed"; }
if ((granted_rounds + step_granted == 0)); then
  # Every round met a swap (a slow machine against a fast swapper): then
  # the grant must work once the rival has stopped, so that the refusals
  # above came from the checks and not from a grant step that never grants.
  # It is tried on the helper rebuilt since: the swapping also moves the
  # victim's own relinks by tools/run about while the linker writes them,
  # and the linker sets the executable bit by name when it ends, so the
  # helper left after the race may lack it.
  [[ $(sha256sum <"$helper" | cut -d ' ' -f 1) == "$built_sum" ]] ||
    fail "race: the helper rebuilt after the race is not the one built before it"
  forget_grants
  as_user sudo -n "$tool" "$helper" "$built_sum" >/dev/null 2>"$work/after-race.err" ||
    fail "race: no round granted, and the grant step does not grant without the rival either: $(cat "$work/after-race.err")"
  echo "race: every round met a swap; without the rival the grant step grants"
  forget_grants
fi
as_user chmod g-rwx "$clone/build-app/icmp_helper"
as_user chmod g-rx "$home" "$clone" "$clone/build-app"
remove_test_user "$rival"
forget_grants
echo "PASS: a second user swapping the helper in a group-writable folder never got the capability onto its program"

# --- 6. a rebuild points the marker back; tools/run copies and grants again ---
as_user env -u DISPLAY "$clone/tools/run" >"$work/settle.log" 2>&1 || { cat "$work/settle.log"; fail "tools/run failed"; }
expect_sole_grant settled
inode=$(stat -c %i "$helper")
as_user touch "$clone/icmp_helper/main.cpp"
as_user cmake --build "$clone/build-app" >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; fail "the rebuild failed"; }
echo "rebuilt: helper inode $inode -> $(stat -c %i "$helper"), marker \"$(cat "$marker")\""
[[ $(cat "$marker") == icmp_helper/quorvale-icmp-helper ]] ||
  fail "rebuilt: the marker still names \"$(cat "$marker")\", not the build tree's helper"
take_sudo_calls >/dev/null
as_user "$clone/tools/run" >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "tools/run without a display failed"; }
grep '^tools/run:' "$work/again.log"
grep -q '^tools/run: granted cap_net_raw=p to ' "$work/again.log" || fail "again: tools/run did not grant again after the rebuild"
grep -qx 'tools/run: no display (DISPLAY and WAYLAND_DISPLAY are unset): start build-app/quorvale on one' \
  "$work/again.log" || fail "again: tools/run did not say it has no display"
if grep -q 'window opens' "$work/again.log"; then fail "again: without a display tools/run speaks of a window"; fi
expect_sole_grant again
expect_tidy again "$work/again.log"
echo "PASS: a rebuild points the marker back at the build tree's helper, and tools/run grants a new copy"

# --- 7. an installed copy never uses the granted helper -----------------------
as_user cmake --install "$clone/build-app" --prefix "$home/prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the user's install failed"; }
rm -f "$home/prefix/libexec/quorvale/quorvale-icmp-helper"
drive installed "$home/prefix/bin/quorvale"
expect_report installed "Unknown Response" 0
echo "PASS: an installed copy without its helper did not reach for the granted one"

# --- 8. nobody is asked for root where no grant is needed ---------------------
# expect_no_grant NAME LOG: tools/run had root run nothing, granted nothing.
expect_no_grant() {
  local asked
  grep -e '^tools/run:' -e '^sudo:' "$2" || true
  asked=$(take_sudo_calls)
  [[ -z $asked ]] || fail "$1: tools/run called sudo: $asked"
  if grep -q -e '^tools/run: granted' -e '^tools/run:.*sudo' "$2"; then fail "$1: tools/run offered a grant"; fi
  [[ -z $(granted_files) ]] || fail "$1: a file carries a capability: $(granted_files)"
  echo "PASS: $1: no sudo, nothing granted"
}
rm -rf "${grant_dir:?}/$user_uid"
take_sudo_calls >/dev/null
as_user touch "$clone/icmp_helper/main.cpp"
as_user cmake --build "$clone/build-app" >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log"; fail "the rebuild failed"; }
ip netns exec "$client" sysctl -qw net.ipv4.ping_group_range="$user_gid $user_gid"
as_user "$clone/tools/run" >"$work/allowed.log" 2>&1 ||
  { cat "$work/allowed.log"; fail "tools/run failed where datagram sockets are allowed"; }
expect_no_grant datagram_sockets_allowed "$work/allowed.log"
expect_tidy datagram_sockets_allowed "$work/allowed.log"
ip netns exec "$client" sysctl -qw net.ipv4.ping_group_range="1 0"
# Root, in a 0700 home of its own with its own copy of the working tree.
root_home=$work/root-home
root_clone=$root_home/quorvale
mkdir -m 700 "$root_home" "$root_clone"
tar -C "$root_clone" -xf "$work/given/quorvale.tar"
(cd "$root_clone" && timeout --kill-after=5 "$build_limit_seconds" ip netns exec "$client" \
  env -i HOME="$root_home" PATH="$work/given/sudo:$user_path" QUORVALE_GRANT_DIR="$grant_dir" \
  QUORVALE_JOBS="${QUORVALE_JOBS:-$(nproc)}" tools/run) >"$work/root.log" 2>&1 ||
  { cat "$work/root.log"; fail "tools/run failed for root"; }
expect_no_grant root "$work/root.log"
[[ -z $(getcap -r "$root_clone" 2>/dev/null) ]] || fail "root: a file of root's copy carries a capability"
