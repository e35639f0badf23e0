#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's commands as written, run by root, by a normal user with sudo
# rights and by one without, each from a checkout in a home folder only it
# can enter (0700), with a display and a runtime folder of its own:
#   - the checks (/usr/sbin/sysctl, id -G, /usr/sbin/getcap on the build
#     tree's helper and on copies an old tools/run granted): what each
#     prints;
#   - the two try-its, taken from the README by their markers: the window
#     comes up on the display, runs as the user with the user's
#     XDG_RUNTIME_DIR and WAYLAND_DISPLAY (root's session is X11 alone:
#     its window gets no WAYLAND_DISPLAY and prints no Wayland error), and
#     Ctrl-C (SIGINT to the
#     command's process group, as a terminal sends it) ends it; the
#     two-namespace one also when an earlier killed run left its
#     namespaces, and it leaves none behind. Without sudo rights the
#     try-its fail at sudo and start nothing;
#   - nothing in a user's checkout becomes root's.
# The two-namespace try-it's namespaces get names of this run's own.
#
#   readme_commands_test.sh SOURCE_DIR PROGRAM HELPER
# Exit codes: 0 passed, 1 failed, 77 skipped (not root, or a tool missing;
# reason printed; a failure under CI=true). The users, the sudo rule, the
# namespaces, the X server and the work folder are removed on every exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../../tests/support/skip.sh"
# shellcheck source=tests/support/test_user.sh
source "$here/../../tests/support/test_user.sh"

[[ $# -eq 3 ]] || { echo "usage: $0 SOURCE_DIR PROGRAM HELPER" >&2; exit 2; }
source_dir=$1 program=$2 helper=$3
readonly window_limit_tenths=300 exit_limit_tenths=100

require_root "test users, a sudo rule, network namespaces"
require_tools sudo:sudo visudo:sudo ip:iproute2 setpriv:util-linux Xvfb:xvfb xdotool:xdotool \
  useradd:passwd

suffix=$$
sudo_user=qvrs$suffix
plain_user=qvrn$suffix
client_ns=qvr-c$suffix
host_ns=qvr-h$suffix
sudo_rule=/etc/sudoers.d/qvr-$suffix
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-readme.XXXXXX")
chmod 755 "$work"
xvfb_pid=
started_pgids=()

# shellcheck disable=SC2317  # reached through the trap
cleanup() {
  local pgid
  for pgid in "${started_pgids[@]}"; do kill -KILL -- "-$pgid" 2>/dev/null || true; done
  [[ -z $xvfb_pid ]] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; }
  ip netns del "$client_ns" 2>/dev/null || true
  ip netns del "$host_ns" 2>/dev/null || true
  rm -f "$sudo_rule"
  remove_test_user "$sudo_user"
  remove_test_user "$plain_user"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

failures=0
check() {  # check WHAT CONDITION...: counts a failure, goes on
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

# --- the README's commands --------------------------------------------------
readme=$source_dir/README.md
# The fenced block after "<!-- readme-command: NAME -->", its indent (as
# in a list item) taken off.
readme_command() {
  awk -v name="$1" '
    { line = $0; sub(/^ +/, "", line) }
    line == "<!-- readme-command: " name " -->" { found = 1; next }
    found && line ~ /^```/ { if (inside) exit; inside = 1; next }
    inside { print line }' "$readme"
}
try_loopback=$(readme_command try-loopback)
try_test_host=$(readme_command try-test-host)
for name in try_loopback try_test_host; do
  [[ -n ${!name} ]] || { echo "FAIL: the README has no block marked ${name//_/-}"; exit 1; }
done
# This run's own namespace names, so that runs never meet.
try_test_host=${try_test_host//qv-cli/$client_ns}
try_test_host=${try_test_host//qv-host/$host_ns}
# The checks the README gives inline, run as written (by the user's shell).
# shellcheck disable=SC2016
inline_checks=("/usr/sbin/sysctl net.ipv4.ping_group_range" "id -G"
  "/usr/sbin/getcap build-app/libexec/quorvale/quorvale-icmp-helper" '/usr/sbin/getcap -r /var/lib/quorvale-build/$(id -u)')
for command in "${inline_checks[@]}"; do
  grep -qF "\`$command\`" "$readme" || { echo "FAIL: the README no longer shows \`$command\`"; exit 1; }
done

# --- X server, users, checkouts ----------------------------------------------
display_number=
for n in $(seq $((6000 + suffix % 2000)) $((6040 + suffix % 2000))); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display_number=$n; break; fi
done
[[ -n $display_number ]] || { echo "FAIL: no free X display number"; exit 1; }
/usr/bin/python3 -c "
import os, sys
sys.path.insert(0, '$source_dir/tools')
import private_x_server
private_x_server.write_xauthority('$work/Xauthority', $display_number, os.urandom(16))"
Xvfb ":$display_number" -auth "$work/Xauthority" -nolisten tcp -noreset -screen 0 640x480x24 \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -S /tmp/.X11-unix/X$display_number ]] && break; sleep 0.1; done
x_root() { DISPLAY=":$display_number" XAUTHORITY="$work/Xauthority" "$@"; }
x_root xdotool getdisplaygeometry >/dev/null || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

add_test_user "$sudo_user" "$work/home-$sudo_user"
add_test_user "$plain_user" "$work/home-$plain_user"
printf '%s ALL=(ALL) NOPASSWD: ALL\n' "$sudo_user" >"$sudo_rule.tmp"
chmod 0440 "$sudo_rule.tmp"
visudo -cqf "$sudo_rule.tmp" || { echo "FAIL: the sudo rule does not parse"; exit 1; }
mv "$sudo_rule.tmp" "$sudo_rule"

# make_home USER: a 0700 home holding the display's cookie, a runtime folder
# and a checkout with the README and the built programs where tools/run
# puts them.
make_home() {
  local user=$1 home
  home=$work/home-$user
  mkdir -p "$home/checkout/build-app/bin" "$home/checkout/build-app/libexec/quorvale" "$home/runtime"
  cp "$readme" "$home/checkout/"
  cp "$program" "$home/checkout/build-app/bin/quorvale"
  cp "$helper" "$home/checkout/build-app/libexec/quorvale/quorvale-icmp-helper"
  cp "$work/Xauthority" "$home/.Xauthority"
  # A session bus socket that no bus listens on, as a logged-in user's
  # runtime folder has a bus: without one, D-Bus would start a bus for the
  # display through dbus-launch, which outlives the test.
  /usr/bin/python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$home/runtime/bus"
  chmod 0700 "$home" "$home/runtime"
  chown -R "$user:" "$home"
}
make_home root
make_home "$sudo_user"
make_home "$plain_user"

# as_user USER COMMAND: runs COMMAND with bash in USER's checkout, in a
# session of its own, with a login's environment (a normal user's PATH holds
# no /usr/sbin). Output in $work/USER.out and .err. Sets started_pid.
# A background job of a script starts with SIGINT ignored, which a
# terminal's foreground command does not: in_session gives it back.
as_user() {
  local user=$1 command=$2 home=$work/home-$1 run=() wayland=()
  local path=/usr/local/bin:/usr/bin:/bin
  if [[ $user == root ]]; then
    path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  else
    wayland=(WAYLAND_DISPLAY="qv-test-wayland-$user")
    run=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups)
  fi
  # A login's environment: the user's own variables and a UTF-8 locale.
  in_session "${run[@]}" env -i HOME="$home" USER="$user" LOGNAME="$user" PATH="$path" LANG=C.UTF-8 \
    DISPLAY=":$display_number" XAUTHORITY="$home/.Xauthority" XDG_RUNTIME_DIR="$home/runtime" \
    "${wayland[@]}" bash -c "cd \"\$HOME/checkout\" && $command" \
    </dev/null >"$work/$user.out" 2>"$work/$user.err" &
  started_pid=$!
  started_pgids+=("$started_pid")
}

in_session() {
  exec /usr/bin/python3 -c 'import os, signal, sys
for number in (signal.SIGINT, signal.SIGQUIT):
    signal.signal(number, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' "$@"
}

# whether the command started last still runs (an ended one stays a zombie
# until it is waited for)
started_runs() {
  local state
  state=$(ps -o stat= -p "$started_pid" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# waits for the command started last; gives its status (124: still running)
wait_started() {
  local tenths=$1
  for _ in $(seq "$tenths"); do
    started_runs || break
    sleep 0.1
  done
  if started_runs; then return 124; fi
  local status=0
  wait "$started_pid" || status=$?
  return "$status"
}

window_pid() {  # the process behind the window named Quorvale, if any
  local window
  window=$(x_root xdotool search --name '^Quorvale$' 2>/dev/null | head -n 1) || return 1
  [[ -n $window ]] && x_root xdotool getwindowpid "$window"
}

no_root_files() {  # nothing in USER's checkout is root's
  local found
  found=$(find "$work/home-$1/checkout" -user 0 -print -quit)
  [[ -z $found ]] || { echo "  root-owned: $found"; return 1; }
}

# running_processes_of USER: USER's processes that still run, one a line
# (PID and command); zombies left out.
running_processes_of() { ps -u "$1" -o pid=,stat=,comm= | awk '$2 !~ /^Z/ { print $1, $3 }'; }

namespace_absent() { ! ip netns list | grep -qw -- "$1"; }

# The window's environment holds what the user's had.
window_environment_has() {
  tr '\0' '\n' <"/proc/$1/environ" | grep -qxF -- "$2"
}

window_lacks_variable() {
  ! tr '\0' '\n' <"/proc/$1/environ" | grep -q -- "^$2="
}

# Lines a try-it may print: Qt trying the (absent) Wayland display first,
# where the session names one; none where it names none (root's).
unexpected_output() {
  if [[ $1 == root ]]; then
    cat "$work/$1.err"
  else
    grep -v -e '^Failed to create wl_display' -e 'Could not load the Qt platform plugin "wayland"' \
      "$work/$1.err" || true
  fi
}

# --- the checks ---------------------------------------------------------------
run_checks() {
  local user=$1 command status
  for command in "${inline_checks[@]}"; do
    as_user "$user" "$command"
    status=0
    wait_started 100 || status=$?
    check "$user: \`$command\` exited $status: $(cat "$work/$user.err")" [ "$status" -eq 0 ]
    case $command in
      *sysctl*) check "$user: sysctl printed $(cat "$work/$user.out")" \
        grep -qE '^net\.ipv4\.ping_group_range = [0-9]+\s+[0-9]+$' "$work/$user.out" ;;
      "id -G") check "$user: id -G printed $(cat "$work/$user.out")" grep -qE '^[0-9]+( [0-9]+)*$' "$work/$user.out" ;;
      *getcap*) check "$user: getcap printed $(cat "$work/$user.out")" \
        [ ! -s "$work/$user.out" ] ;;  # a source build holds no capability
    esac
  done
}

# --- the try-its -------------------------------------------------------------
# try_it USER NAME COMMAND: the window must come up as USER with USER's
# display variables, and Ctrl-C must end it.
try_it() {
  local user=$1 name=$2 command=$3 pid="" status=0
  as_user "$user" "$command"
  for _ in $(seq "$window_limit_tenths"); do
    pid=$(window_pid) && break
    started_runs || break
    sleep 0.1
  done
  if [[ -z $pid ]]; then
    check "$user, $name: no window came up: $(cat "$work/$user.err")" false
    kill -KILL -- "-$started_pid" 2>/dev/null || true
    return
  fi
  check "$user, $name: the window runs as uid $(stat -c %u "/proc/$pid"), not as the user" \
    [ "$(stat -c %u "/proc/$pid")" -eq "$(id -u "$user")" ]
  check "$user, $name: the window lost XDG_RUNTIME_DIR" \
    window_environment_has "$pid" "XDG_RUNTIME_DIR=$work/home-$user/runtime"
  if [[ $user == root ]]; then
    check "$user, $name: the window got a WAYLAND_DISPLAY its session lacks" \
      window_lacks_variable "$pid" WAYLAND_DISPLAY
  else
    check "$user, $name: the window lost WAYLAND_DISPLAY" \
      window_environment_has "$pid" "WAYLAND_DISPLAY=qv-test-wayland-$user"
  fi
  kill -INT -- "-$started_pid" 2>/dev/null || true
  wait_started "$exit_limit_tenths" || status=$?
  check "$user, $name: still running after Ctrl-C" [ "$status" -ne 124 ]

  check "$user, $name: printed $(unexpected_output "$user")" [ -z "$(unexpected_output "$user")" ]
}

# no_sudo_try_it USER NAME COMMAND: fails at sudo, starts nothing.
no_sudo_try_it() {
  local user=$1 name=$2 command=$3 status=0
  as_user "$user" "$command"
  wait_started 100 || status=$?
  check "$user, $name: exited $status without sudo rights" [ "$status" -ne 0 -a "$status" -ne 124 ]
  check "$user, $name: sudo said nothing: $(cat "$work/$user.err")" grep -q '^sudo: ' "$work/$user.err"
  check "$user, $name: a window came up" [ -z "$(window_pid)" ]
}

for user in root "$sudo_user" "$plain_user"; do
  run_checks "$user"
  if [[ $user == "$plain_user" ]]; then
    no_sudo_try_it "$user" "loopback try-it" "$try_loopback"
    no_sudo_try_it "$user" "two-namespace try-it" "$try_test_host"
  else
    try_it "$user" "loopback try-it" "$try_loopback"
    # An earlier run killed before its clean-up left both namespaces.
    ip netns add "$client_ns" && ip netns add "$host_ns"
    try_it "$user" "two-namespace try-it" "$try_test_host"
    grep -qF 'File exists' "$work/$user.err" && check "$user: the left namespaces got in the way" false
  fi
  check "$user: $client_ns left behind" namespace_absent "$client_ns"
  check "$user: $host_ns left behind" namespace_absent "$host_ns"
  [[ $user == root ]] || check "$user: root-owned files in the checkout" no_root_files "$user"
  # Nothing a try-it started (a bus through dbus-launch) outlives it. An
  # ended process that nobody has reaped yet (a zombie, as where PID 1 of a
  # container reaps nothing) runs no more and does not count.
  [[ $user == root ]] || check "$user: processes left behind: $(running_processes_of "$user" | tr '\n' ';')" \
    [ -z "$(running_processes_of "$user")" ]
done

if [[ $failures -ne 0 ]]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "PASS: the README's checks and try-its as root, a sudo user and a user without sudo"
