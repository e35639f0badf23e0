#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The program's start-up under strace, up to its window being mapped: it
must open no SVG library and no SVG plug-in (startup_trace.py). Runs in a
network namespace of its own that holds only loopback
(tests/support/test_network.py loopback), so that the program could reach
no host; the namespace ends with the run's processes.

    run_startup_trace.py PROGRAM ICON_DIR SVG

The session has a D-Bus session of the run's own, ended with it: without
one the toolkit's D-Bus library would start a session bus through
dbus-launch from inside the traced program, and that daemon would outlive
the run.

Exit codes: 0 passed, 1 a check or the set-up failed, 2 bad use, 77 skipped
(printed reason): not root, or a tool is missing. With CI=true a reason to
skip is a failure instead (tests/support/skip.py).
"""

import os
import sys

from runner import (DEBIAN_PYTHON, DRIVER_PYTHONPATH, HERE, SUPPORT, Started, WorkFolder, clean_environment,
                    require_program, require_tools, run_session)
from skip import require_root
from test_network import exit_on_signals

LABEL = "startup-trace"
# Longest the run may take; inside the ctest TIMEOUT.
TRACE_LIMIT_SECONDS = 60
TEST_NETWORK_PY = SUPPORT / "test_network.py"


def session_command(work, program, icon_dir, svg):
    return [sys.executable, str(TEST_NETWORK_PY), "loopback", "--",
            *clean_environment(work, work, DRIVER_PYTHONPATH),
            "dbus-run-session", "--", DEBIAN_PYTHON, str(HERE / "startup_trace.py"), program, icon_dir, svg,
            str(work)]


def main(arguments):
    if len(arguments) != 3:
        print(f"usage: {sys.argv[0]} PROGRAM ICON_DIR SVG", file=sys.stderr)
        return 2
    program, icon_dir, svg = (os.path.realpath(argument) for argument in arguments)
    require_root("a private network namespace")
    require_tools("unshare:util-linux", "ip:iproute2", "sysctl:procps", "strace:strace", "Xvfb:xvfb",
                  "xdotool:xdotool", "dbus-run-session:dbus")
    require_program(LABEL, program)
    with WorkFolder(LABEL, f"qv-startup-trace-{os.getpid()}.", "/tmp", kept="trace and logs") as work, \
            Started() as started:
        # A namespace that cannot be made skips the run from inside the
        # session command: its 77 is the run's.
        sys.exit(run_session(LABEL, started, session_command(work, program, icon_dir, svg), TRACE_LIMIT_SECONDS))


if __name__ == "__main__":
    exit_on_signals()
    sys.exit(main(sys.argv[1:]))
