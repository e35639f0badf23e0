#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Pings an address through the real Quorvale window, as a user would.

    ping_through_window.py [--startup-limit S] [--root-namespace NS] [--answers TEXT] PROGRAM A.B.C.D REPORT_FILE

Run inside `dbus-run-session` as the (unprivileged) test user. Starts its own
Xvfb, starts PROGRAM on it with accessibility on, types the four octets into
the boxes with real X key events, checks through AT-SPI that the boxes hold
exactly them, clicks "Ping" with a real X click and writes the label's report to
REPORT_FILE, one line per line (a file, since the session's helper daemons
share stdout), and the capability sets of every thread of the window to
REPORT_FILE.threads, one line per thread: TID CapInh CapPrm CapEff CapAmb. Exits 1, without clicking, when anything is
off, so a failure never pings the window's initial address.

Only loopback addresses are pinged, unless --root-namespace names the
machine's own network namespace (readlink /proc/self/ns/net, read there by
the calling test) and this process runs in another one, a test network. --startup-limit gives
PROGRAM more time to show its window (default 30 s), say when it builds the
program first. --answers gives PROGRAM's standard input (default: nothing), for
the questions tools/run asks before it starts the window.

Every wait is bounded; Xvfb and the program are stopped on every exit path.
"""

import argparse
import os
import subprocess
import sys
import time

import private_x_server  # tools/, found through PYTHONPATH
import processes  # tools/, found through PYTHONPATH

STARTUP_LIMIT_S = 30
REPORT_LIMIT_S = 15
XDOTOOL_LIMIT_S = 10


class DriveError(Exception):
    pass


def start_xvfb(work_dir):
    """An Xvfb only this run can talk to (see private_x_server); gives the
    server process and the display name."""
    try:
        return private_x_server.start_in(work_dir, 5000 + os.getpid() % 3000, STARTUP_LIMIT_S)
    except private_x_server.XServerError as error:
        raise DriveError(str(error)) from error


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=XDOTOOL_LIMIT_S,
                   stdout=subprocess.DEVNULL)


def centre(pyatspi, accessible):
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def box_text(box):
    text = box.queryText()
    return text.getText(0, text.characterCount)


def type_into(pyatspi, box, octet):
    x, y = centre(pyatspi, box)
    xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "20", octet)


def wait_for_report(label):
    deadline = time.monotonic() + REPORT_LIMIT_S
    while time.monotonic() < deadline:
        # A Qt label's text is its accessible name.
        report = label.name or ""
        if report.startswith("Reply from "):
            return report
        time.sleep(0.1)
    raise DriveError("the label showed no report")


CAPABILITY_FIELDS = ("CapInh", "CapPrm", "CapEff", "CapAmb")


def thread_capabilities(pid):
    """One line per thread of `pid`: its id and its four capability sets."""
    lines = []
    task_dir = f"/proc/{pid}/task"
    for tid in sorted(os.listdir(task_dir), key=int):
        fields = {}
        with open(f"{task_dir}/{tid}/status", encoding="ascii") as status:
            for line in status:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        lines.append(" ".join([tid] + [fields.get(name, "?") for name in CAPABILITY_FIELDS]))
    return lines


def in_test_namespace(root_namespace):
    return bool(root_namespace) and os.readlink("/proc/self/ns/net") != root_namespace


def drive(program, address, report_path, startup_limit_s=STARTUP_LIMIT_S, root_namespace=None, answers=""):
    octets = address.split(".")
    if len(octets) != 4:
        raise DriveError(f"{address} is not a dotted address")
    if not address.startswith("127.") and not in_test_namespace(root_namespace):
        raise DriveError("only loopback addresses are pinged outside a test network's namespace")
    if os.geteuid() == 0:
        raise DriveError("runs as the unprivileged test user only")

    xvfb, display = start_xvfb(os.path.dirname(os.path.abspath(report_path)))
    window_program = None
    try:
        os.environ["DISPLAY"] = display
        os.environ["QT_QPA_PLATFORM"] = "xcb"
        os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # Both reach the session's accessibility bus: import once it is set up.
        import pyatspi
        import atspi_window  # tools/, found through PYTHONPATH
        # The program's answers to questions it asks first (tools/run's), on
        # its standard input; none: it reads the end at once.
        window_program = subprocess.Popen([program], stdin=subprocess.PIPE)
        window_program.stdin.write(answers.encode())
        window_program.stdin.close()
        try:
            window = atspi_window.find_frame(window_program.pid, startup_limit_s)
            boxes, button, label = atspi_window.controls(window)
        except atspi_window.WindowError as error:
            raise DriveError(str(error)) from error

        window_id = subprocess.run(
            ["xdotool", "search", "--sync", "--pid", str(window_program.pid), "--name", "^Quorvale$"],
            check=True, timeout=XDOTOOL_LIMIT_S, capture_output=True, text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", window_id)  # no window manager to do it

        for box, octet in zip(boxes, octets):
            type_into(pyatspi, box, octet)
        typed = [box_text(box) for box in boxes]
        if typed != octets:
            raise DriveError(f"the boxes hold {typed}, not {octets}: not clicking")

        x, y = centre(pyatspi, button)
        xdotool("mousemove", "--sync", str(x), str(y), "click", "1")
        report = wait_for_report(label)
        with open(report_path + ".threads", "w", encoding="ascii") as threads_file:
            for line in thread_capabilities(window_program.pid):
                print(line, file=threads_file)
        with open(report_path, "w", encoding="utf-8") as report_file:
            for line in report.splitlines():
                print(line, file=report_file)
    finally:
        for process in (window_program, xvfb):
            processes.stop(process, 5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    parser.add_argument("--startup-limit", type=float, default=STARTUP_LIMIT_S)
    parser.add_argument("--root-namespace")
    parser.add_argument("--answers", default="", help="what the program reads on its standard input")
    parser.add_argument("program")
    parser.add_argument("address")
    parser.add_argument("report_file")
    arguments = parser.parse_args()
    try:
        drive(arguments.program, arguments.address, arguments.report_file,
              arguments.startup_limit, arguments.root_namespace, arguments.answers)
    except (DriveError, subprocess.SubprocessError, OSError) as error:
        print(f"ping_through_window: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
