# SPDX-License-Identifier: MIT
"""Runs a command with a private Xvfb as its display, for the Windows tests
whose windows Wine draws through X (started by tests/windows/with-x-server,
which finds tools/private_x_server.py for it):

    with_x_server.py COMMAND [ARGUMENT...]

The server takes only clients holding this run's cookie (see
tools/private_x_server.py) and is stopped when the command ends,
whatever way it ends. Gives the command's exit code."""

import os
import signal
import subprocess
import sys
import tempfile

import private_x_server
import processes


def command_environment(display, work_dir):
    """The caller's environment on DISPLAY. Without a session bus of the
    caller's, a bus address that leads nowhere: else D-Bus would start a bus
    for the display through dbus-launch, which outlives the command; without
    a runtime folder, WORK_DIR (the caller's alone)."""
    environment = dict(os.environ, DISPLAY=display)
    environment.setdefault("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + os.path.join(work_dir, "no-session-bus"))
    # Without a runtime folder Qt makes /tmp/runtime-USER and leaves it.
    environment.setdefault("XDG_RUNTIME_DIR", work_dir)
    return environment


def main():
    if len(sys.argv) < 2:
        print("usage: with-x-server COMMAND [ARGUMENT...]", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="quorvale-x.") as work_dir:
        try:
            server, display = private_x_server.start(os.path.join(work_dir, "Xauthority"),
                                                     os.path.join(work_dir, "xvfb.log"),
                                                     first_number=900 + os.getpid() % 500)
        except private_x_server.XServerError as error:
            print(f"with-x-server: {error}", file=sys.stderr)
            return 1
        try:
            command = subprocess.Popen(sys.argv[1:], env=command_environment(display, work_dir))

            def forward(number, _frame):
                command.send_signal(number)
            for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(number, forward)
            return command.wait()
        finally:
            processes.stop(server, 5)


if __name__ == "__main__":
    sys.exit(main())
