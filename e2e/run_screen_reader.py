#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The window with Debian's Orca screen reader listening (screen_reader.py),
inside a network namespace of its own that holds only loopback and lets
every group open datagram ICMP sockets, so its pings, to 127.0.0.1 and
127.0.0.2, can go nowhere else.

    run_screen_reader.py PROGRAM

The session runs as a user of its own, made for this run and removed
afterwards: Orca's start-up (--replace) ends every other Orca of the same
user, and must never reach a screen reader that someone else started.

Exit codes: 0 all checks passed, 1 a check or the set-up failed, 2 bad use,
77 skipped (printed reason): not root, or a tool is missing. With CI=true
a reason to skip is a failure instead (tests/support/skip.py).
"""

import os
import pathlib
import pwd
import re
import shutil
import subprocess
import sys

from runner import (DEBIAN_PYTHON, HERE, SUPPORT, TOOLS, Started, WorkFolder, clean_environment, fail,
                    require_program, require_pyatspi, require_tools, run_session)
from skip import require_root, skip_test
from test_network import CannotMakeNamespaces, TestNetwork, exit_on_signals, process_exists

LABEL = "screen-reader"
TAG = "qvo"
USER_PREFIX = "qvorca"
# Longest the session may take; inside the ctest TIMEOUT, so that the
# clean-up still runs.
SESSION_LIMIT_SECONDS = 90
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TEST_USER_SH = SUPPORT / "test_user.sh"
# The modules of tools/ that screen_reader.py imports.
DRIVER_MODULES = ("private_x_server.py", "atspi_window.py", "processes.py")
# Lines of the session's standard error that only the daemons' set-up writes.
NOISE = ("XDG_RUNTIME_DIR", "SpiRegistry daemon")


def add_session_user(name, home):
    """NAME with its own group and HOME as its home, through
    tests/support/test_user.sh, which makes the users of the root-only
    tests; returns its uid and gid."""
    made = subprocess.run(["bash", "-c", 'source "$0"; add_test_user "$1" "$2" && echo "$uid $gid"',
                           str(TEST_USER_SH), name, str(home)], stdout=subprocess.PIPE, text=True)
    if made.returncode != 0:
        # It may have been made before a later step failed.
        remove_session_user(name)
        fail(LABEL, f"could not make the session user {name}")
    uid, gid = made.stdout.split()
    return int(uid), int(gid)


def remove_session_user(name):
    subprocess.run(["bash", "-c", 'source "$0"; remove_test_user "$1"', str(TEST_USER_SH), name])


class SessionUser:
    """The user the session runs as, removed with every process it still
    runs when the block ends."""

    def __init__(self, name, home):
        self.name = name
        self.ids = add_session_user(name, home)

    def __enter__(self):
        return self.ids

    def __exit__(self, *_):
        remove_session_user(self.name)
        return False


def remove_orphan_users():
    """The users of earlier runs that were killed before their clean-up
    ran (by a ctest time-out, say): each name carries its run's PID."""
    pattern = re.compile(re.escape(USER_PREFIX) + r"([0-9]+)")
    for entry in pwd.getpwall():
        found = pattern.fullmatch(entry.pw_name)
        if found and not process_exists(int(found.group(1))):
            remove_session_user(entry.pw_name)


def copy_for_session(program, work, uid, gid):
    """The session user may not be able to enter the checkout or the build
    tree (a home folder is 0700): it gets its own copies of the program and
    of the scripts it runs, in the run's folder."""
    (work / "bin").mkdir()
    (work / "scripts").mkdir()
    shutil.copy2(program, work / "bin")
    for script in [HERE / "screen_reader.py", *(TOOLS / name for name in DRIVER_MODULES)]:
        shutil.copy2(script, work / "scripts")
    for folder, _, files in os.walk(work):
        for path in [folder, *(os.path.join(folder, name) for name in files)]:
            os.chown(path, uid, gid)
    return work / "bin" / program.name


def session_command(net, work, program, uid, gid):
    # Orca reads its settings from HOME, which holds nothing but what the
    # session writes there.
    return net.command("cli", [
        "setpriv", f"--reuid={uid}", f"--regid={gid}", "--init-groups",
        *clean_environment(work, work, work / "scripts"),
        "dbus-run-session", "--", DEBIAN_PYTHON, str(work / "scripts" / "screen_reader.py"),
        str(program), str(work)])


def run(program, net, work, started, uid, gid):
    net.namespace("cli")
    net.ping_groups("cli", "everyone")
    copy = copy_for_session(program, work, uid, gid)
    return run_session(LABEL, started, session_command(net, work, copy, uid, gid), SESSION_LIMIT_SECONDS,
                       noise=NOISE)


def main(arguments):
    if len(arguments) != 1:
        print(f"usage: {sys.argv[0]} PROGRAM", file=sys.stderr)
        return 2
    program = pathlib.Path(os.path.realpath(arguments[0]))
    require_root("a private network namespace")
    require_tools("ip:iproute2", "setpriv:util-linux", "useradd:passwd", "pgrep:procps", "Xvfb:xvfb",
                  "xdotool:xdotool", "dbus-run-session:dbus", "gdbus:libglib2.0-bin", "orca:orca")
    if not os.access(BUS_LAUNCHER, os.X_OK):
        skip_test("the accessibility bus launcher is missing (at-spi2-core)")
    require_pyatspi()
    require_program(LABEL, program)
    with WorkFolder(LABEL, f"qv-orca-{os.getpid()}.", "/tmp") as work:
        remove_orphan_users()
        # Left in this order: what still runs in the namespace was started
        # by this run (Xvfb, D-Bus and AT-SPI daemons, Orca, the program)
        # and ends with it, then the session user goes.
        with SessionUser(f"{USER_PREFIX}{os.getpid()}", work) as (uid, gid), TestNetwork(TAG) as net, \
                Started() as started:
            try:
                sys.exit(run(program, net, work, started, uid, gid))
            except CannotMakeNamespaces as reason:
                skip_test(str(reason))


if __name__ == "__main__":
    exit_on_signals()
    sys.exit(main(sys.argv[1:]))
