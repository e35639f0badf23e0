#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""End-to-end run of the installed program on a test network of its own.

    run_e2e.py BUILD_DIR

Installs BUILD_DIR into a temporary prefix, builds the routed network of
tests/support/test_network.table (client, router, answering host, quiet
host, a second router that forms a routing loop), watches the wire with
tcpdump on the router's client-side interface and in the client namespace,
and runs drive_window.py inside the client namespace: it starts the
installed program on Xvfb, clicks and types with real X input events and
reads the window through AT-SPI.

Exit codes: 0 all checks passed, 1 a check or the set-up failed, 2 bad use,
77 skipped (printed reason): not root, a tool missing, or namespaces cannot
be made. With CI=true a reason to skip is a failure instead
(tests/support/skip.py), so that CI never counts a run that checked
nothing.

Every namespace and every process started here is removed on every exit
path, SIGINT, SIGTERM and SIGHUP included.
"""

import os
import subprocess
import sys
import time

from runner import (DEBIAN_PYTHON, DRIVER_PYTHONPATH, HERE, Started, WorkFolder, clean_environment, fail,
                    require_pyatspi, require_tools, run_session, say)
from skip import require_root, skip_test
from test_network import CannotMakeNamespaces, TestNetwork, exit_on_signals

LABEL = "e2e"
TAG = "qve"
# Longest time the window session may take before it is stopped; well
# inside the ctest TIMEOUT so that this run still gets to clean up.
SESSION_LIMIT_SECONDS = 150
# How long tcpdump may take to say it listens.
CAPTURE_START_SECONDS = 5.0
POLL_SECONDS = 0.1
# How much of the session's standard error a failure shows.
STDERR_TAIL_LINES = 40


def start_capture(net, started, namespace, interface, capture):
    """tcpdump writing every IPv4 ICMP packet to CAPTURE as soon as it is
    seen; returns once tcpdump listens."""
    log = capture.with_name(capture.name + ".log")
    with open(log, "wb") as errors:
        # ip netns exec execs tcpdump: the process started is tcpdump itself.
        started.popen(net.command(namespace, ["tcpdump", "-i", interface, "-n", "-U", "--immediate-mode",
                                              "-w", str(capture), "icmp"]),
                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
    deadline = time.monotonic() + CAPTURE_START_SECONDS
    while time.monotonic() < deadline:
        if "listening on" in log.read_text(errors="replace"):
            return
        time.sleep(POLL_SECONDS)
    sys.stderr.write(log.read_text(errors="replace"))
    fail(LABEL, f"tcpdump on {interface} in {net.name(namespace)} did not start")


def install(build_dir, work):
    say(LABEL, f"installing {build_dir} into {work}/prefix")
    with open(work / "install.log", "wb") as log:
        done = subprocess.run(["cmake", "--install", build_dir, "--prefix", str(work / "prefix")],
                              stdout=log, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.stderr.write((work / "install.log").read_text(errors="replace"))
        fail(LABEL, "cmake --install failed")
    program = work / "prefix" / "bin" / "quorvale"
    if not os.access(program, os.X_OK):
        fail(LABEL, f"the install gave no {program}")
    return program


def session_command(net, work, program):
    """The driver inside the client namespace, with a clean environment, its
    own D-Bus session (and so its own accessibility bus); it starts its own
    X server."""
    return net.command("cli", [
        *clean_environment(work, work / "runtime", DRIVER_PYTHONPATH),
        "dbus-run-session", "--", DEBIAN_PYTHON, str(HERE / "drive_window.py"),
        "--program", str(program),
        "--router-capture", str(work / "router-r0.pcap"),
        "--client-capture", str(work / "client-any.pcap"),
        "--work-dir", str(work)])


def explain_failure(net, work):
    # The daemons' own chatter (D-Bus activation, fd limits) only gets in the way.
    print(f"{LABEL}: what the session wrote to stderr:", file=sys.stderr)
    lines = [line for line in (work / "session.log").read_text(errors="replace").splitlines()
             if not line.startswith("dbus-daemon[")]
    for line in lines[-STDERR_TAIL_LINES:]:
        print(line, file=sys.stderr)
    # A missing ICMP error is the routers' doing or the program's: their
    # counters (OutRateLimitHost, OutRateLimitGlobal...) tell which.
    for namespace in ("rtr", "loop"):
        print(f"{LABEL}: ICMP counters of {net.name(namespace)}:", file=sys.stderr, flush=True)
        subprocess.run(net.command(namespace, ["grep", "^Icmp:", "/proc/net/snmp"]), stdout=sys.stderr)


def run(build_dir, net, work, started):
    began = time.monotonic()
    program = install(build_dir, work)
    say(LABEL, f"network namespaces {' '.join(net.build())} are up")
    start_capture(net, started, "rtr", "r0", work / "router-r0.pcap")
    start_capture(net, started, "cli", "any", work / "client-any.pcap")
    (work / "runtime").mkdir(mode=0o700)
    with open(work / "session.log", "wb") as log:
        status = run_session(LABEL, started, session_command(net, work, program), SESSION_LIMIT_SECONDS,
                             what="the window session", stderr=log, stdin=subprocess.DEVNULL)
    say(LABEL, f"harness took {time.monotonic() - began:.1f} s")
    if status != 0:
        explain_failure(net, work)
    return status


def main(arguments):
    if len(arguments) != 1:
        print(f"usage: {sys.argv[0]} BUILD_DIR", file=sys.stderr)
        return 2
    build_dir = arguments[0]
    require_root("network namespaces, tcpdump, raw sockets")
    require_tools("ip:iproute2", "tcpdump:tcpdump", "Xvfb:xvfb", "xdotool:xdotool", "dbus-run-session:dbus",
                  "cmake:cmake")
    require_pyatspi()
    if not os.path.isfile(os.path.join(build_dir, "cmake_install.cmake")):
        fail(LABEL, f"{build_dir} is not a configured build")
    # The window runs only a helper in folders nobody else can change: not
    # under /tmp, which everyone can write.
    with WorkFolder(LABEL, "quorvale-e2e.", "/run") as work, TestNetwork(TAG) as net, Started() as started:
        work.chmod(0o755)
        try:
            sys.exit(run(build_dir, net, work, started))
        except CannotMakeNamespaces as reason:
            skip_test(str(reason))


if __name__ == "__main__":
    exit_on_signals()
    sys.exit(main(sys.argv[1:]))
