#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The window in X11, Wayland and mixed desktop sessions (desktop_sessions.py),
inside a network namespace of its own that holds only loopback and lets
every group open datagram ICMP sockets, so the one ping it sends, to
127.0.0.1, can go nowhere else.

    run_desktop_sessions.py PROGRAM DESKTOP_ENTRY

Exit codes: 0 all checks passed, 1 a check or the set-up failed, 2 bad use,
77 skipped (printed reason): not root, or a tool is missing. With CI=true
a reason to skip is a failure instead (tests/support/skip.py).
"""

import os
import subprocess
import sys

from runner import (DEBIAN_PYTHON, DRIVER_PYTHONPATH, HERE, Started, WorkFolder, clean_environment,
                    require_program, require_pyatspi, require_tools, run_session)
from skip import require_root, skip_test
from test_network import CannotMakeNamespaces, TestNetwork, exit_on_signals

LABEL = "desktop-sessions"
TAG = "qvd"
# Longest the sessions may take; inside the ctest TIMEOUT, so that the
# clean-up still runs.
SESSIONS_LIMIT_SECONDS = 100
# Qt's X11 platform plug-in, wherever Debian's multiarch layout puts it;
# the Wayland one must lie beside it.
QT_XCB_PLUGIN = "*/qt6/plugins/platforms/libqxcb.so"
QT_WAYLAND_PLUGIN = "libqwayland-generic.so"
# Lines of the sessions' standard error that only the daemons' set-up writes.
NOISE = ("XDG_RUNTIME_DIR", "SpiRegistry daemon")


def has_qt_wayland():
    found = subprocess.run(["find", "/usr/lib", "-path", QT_XCB_PLUGIN, "-print", "-quit"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    xcb = found.stdout.strip()
    return bool(xcb) and os.path.exists(os.path.join(os.path.dirname(xcb), QT_WAYLAND_PLUGIN))


def session_command(net, work, program, entry):
    return net.command("cli", [
        *clean_environment(work, work, DRIVER_PYTHONPATH),
        "dbus-run-session", "--", DEBIAN_PYTHON, str(HERE / "desktop_sessions.py"), program, entry, str(work)])


def run(program, entry, net, work, started):
    net.namespace("cli")
    net.ping_groups("cli", "everyone")
    return run_session(LABEL, started, session_command(net, work, program, entry), SESSIONS_LIMIT_SECONDS,
                       noise=NOISE)


def main(arguments):
    if len(arguments) != 2:
        print(f"usage: {sys.argv[0]} PROGRAM DESKTOP_ENTRY", file=sys.stderr)
        return 2
    program, entry = (os.path.realpath(argument) for argument in arguments)
    require_root("a private network namespace")
    require_tools("ip:iproute2", "Xvfb:xvfb", "weston:weston", "xprop:x11-utils", "xdotool:xdotool",
                  "dbus-run-session:dbus")
    require_pyatspi()
    if not has_qt_wayland():
        skip_test("Qt's Wayland platform plug-in is missing (qt6-wayland)")
    require_program(LABEL, program)
    # Left in this order: what still runs in the namespace was started by
    # this run (display servers, D-Bus and AT-SPI daemons, the program) and
    # ends with it, then the folder it ran in goes.
    with WorkFolder(LABEL, f"qv-desktop-{os.getpid()}.", "/tmp") as work, TestNetwork(TAG) as net, \
            Started() as started:
        try:
            sys.exit(run(program, entry, net, work, started))
        except CannotMakeNamespaces as reason:
            skip_test(str(reason))


if __name__ == "__main__":
    exit_on_signals()
    sys.exit(main(sys.argv[1:]))
