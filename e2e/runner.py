# SPDX-License-Identifier: MIT
"""What the end-to-end runners (run_*.py beside this file) share: the
checks that decide whether a run can happen here, the work folder that is
kept with its logs only when the run failed, and the processes a run
starts, each ended by PID however the run ends.

A runner calls exit_on_signals() first (tests/support/test_network.py), so
that SIGTERM, SIGHUP and SIGINT end it through SystemExit(128 + signal)
and every `with` block below still cleans up. Exit codes: 0 passed,
1 failed, 2 bad use, 77 skipped by the skip rule of tests/support/skip.py.
"""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
SUPPORT = HERE.parent / "tests" / "support"
# The drivers' X server, AT-SPI and process modules, which the product's
# tools share.
TOOLS = HERE.parent / "tools"
DRIVER_PYTHONPATH = f"{TOOLS}{os.pathsep}{SUPPORT}"
sys.path.insert(0, str(SUPPORT))

from skip import skip_test  # noqa: E402

# Debian's Python, the one with pyatspi, which the drivers need.
DEBIAN_PYTHON = "/usr/bin/python3"
# The PATH a session starts with: nothing of the caller's environment.
SESSION_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
# How long a process has after TERM before it gets KILL.
STOP_WAIT_SECONDS = 1.0
# How long a stopped session's standard error may take to be copied out.
STDERR_DRAIN_SECONDS = 5.0
POLL_SECONDS = 0.1
SKIPPED = 77


def say(label, text, stream=None):
    """A line of the run's own on STREAM, standard output by default."""
    print(f"{label}: {text}", file=stream or sys.stdout, flush=True)


def fail(label, text):
    """Ends the run as failed, saying why on standard error."""
    say(label, f"FAIL: {text}", sys.stderr)
    sys.exit(1)


def require_tools(*wanted):
    """Skips unless every TOOL of the TOOL:PACKAGE words is on PATH or in
    /usr/sbin or /sbin, which are then added to PATH; PACKAGE names the
    Debian package that brings it."""
    for word in wanted:
        tool, package = word.split(":", 1)
        if shutil.which(tool):
            continue
        if shutil.which(tool, path="/usr/sbin:/sbin"):
            os.environ["PATH"] = os.environ.get("PATH", "") + ":/usr/sbin:/sbin"
            continue
        skip_test(f"{tool} is not installed ({package}; tools/install-deps --test)")


def require_pyatspi():
    found = subprocess.run([DEBIAN_PYTHON, "-c", "import pyatspi"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if found.returncode != 0:
        skip_test("Debian's /usr/bin/python3 with pyatspi is missing (python3-pyatspi)")


def require_program(label, path):
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        fail(label, f"{path} is not a program")


def clean_environment(home, runtime, pythonpath):
    """env(1) words that start the rest of a command with only these
    variables, so that nothing of another desktop on this machine leaks in."""
    return ["env", "-i", f"HOME={home}", f"PATH={SESSION_PATH}", "LANG=C.UTF-8",
            f"XDG_RUNTIME_DIR={runtime}", f"PYTHONPATH={pythonpath}"]


def exit_status(kind, value):
    """The status a `with` block is leaving with: 0 without an exception,
    SystemExit's own code, 1 for any other exception."""
    if kind is None:
        return 0
    if issubclass(kind, SystemExit):
        if value.code is None:
            return 0
        return value.code if isinstance(value.code, int) else 1
    return 1


class WorkFolder:
    """A folder of the run's own, removed when the run passes or skips and
    kept, with its logs, when it fails."""

    def __init__(self, label, prefix, parent, kept="logs"):
        self.label = label
        self.kept = kept
        self.path = pathlib.Path(tempfile.mkdtemp(prefix=prefix, dir=parent))

    def __enter__(self):
        return self.path

    def __exit__(self, kind, value, _traceback):
        if exit_status(kind, value) in (0, SKIPPED):
            shutil.rmtree(self.path, ignore_errors=True)
        else:
            say(self.label, f"{self.kept} kept in {self.path}")
        return False


def process_alive(pid):
    """Whether PID still runs: a zombie has ended, only its parent has not
    reaped it yet."""
    try:
        stat = pathlib.Path(f"/proc/{pid}/stat").read_text(encoding="utf-8", errors="replace")
    except (FileNotFoundError, ProcessLookupError):
        return False
    return stat.rpartition(")")[2].split()[0] != "Z"


def parent_pids():
    """Every process's parent, read from /proc."""
    parents = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text(encoding="utf-8", errors="replace")
        except (FileNotFoundError, ProcessLookupError):
            continue
        parents[int(entry.name)] = int(stat.rpartition(")")[2].split()[1])
    return parents


def descendants(pid):
    """The processes PID started, and those they started in turn."""
    children = {}
    for child, parent in parent_pids().items():
        children.setdefault(parent, []).append(child)
    found, waiting = [], list(children.get(pid, []))
    while waiting:
        child = waiting.pop()
        found.append(child)
        waiting.extend(children.get(child, []))
    return found


def send(pid, number):
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


def stop_pids(pids, reap):
    """TERM to each of PIDS, KILL to those still there after a second;
    REAP() collects this process's own ended children meanwhile."""
    for pid in pids:
        send(pid, signal.SIGTERM)
    deadline = time.monotonic() + STOP_WAIT_SECONDS
    while time.monotonic() < deadline:
        reap()
        if not any(process_alive(pid) for pid in pids):
            return
        time.sleep(POLL_SECONDS)
    for pid in pids:
        if process_alive(pid):
            send(pid, signal.SIGKILL)


class Started:
    """The processes a run starts. When the block ends, however it ends,
    each one still running is ended by PID together with every process it
    started in turn (the daemons of a D-Bus session, a display server)."""

    def __init__(self):
        self.processes = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop_all()
        return False

    def popen(self, argv, **options):
        process = subprocess.Popen(argv, **options)
        self.processes.append(process)
        return process

    def stop(self, process):
        """Ends PROCESS and what it started; reaps it."""
        if process.poll() is None:
            # Gathered first: once a parent is gone its children are
            # someone else's and cannot be told from the rest.
            stop_pids([process.pid, *descendants(process.pid)], process.poll)
        process.wait()

    def stop_all(self):
        for process in reversed(self.processes):
            self.stop(process)


def wait_bounded(process, limit_seconds):
    """PROCESS's exit status as a shell gives it (128 + N for a signal), or
    None when it was still running after LIMIT_SECONDS."""
    try:
        status = process.wait(timeout=limit_seconds)
    except subprocess.TimeoutExpired:
        return None
    return 128 - status if status < 0 else status


def copy_stderr_without(pipe, noise):
    """Copies the lines of PIPE to standard error as they come, except those
    holding any of the words of NOISE (daemons' chatter that only gets in
    the way). Returns the copying thread, to be joined."""
    def copy():
        for line in pipe:
            if not any(word in line for word in noise):
                sys.stderr.write(line)
                sys.stderr.flush()
    thread = threading.Thread(target=copy, daemon=True)
    thread.start()
    return thread


def run_session(label, started, argv, limit_seconds, what="the session", noise=(), stderr=None, **options):
    """Runs the session ARGV, started through STARTED, at most LIMIT_SECONDS.
    Its standard error goes to the file STDERR, or else to ours without the
    lines NOISE names. Returns its exit status, and 1 for one that ran past
    the limit and was stopped."""
    if stderr is not None:
        session, copier = started.popen(argv, stderr=stderr, **options), None
    else:
        session = started.popen(argv, stderr=subprocess.PIPE, text=True, errors="replace", **options)
        copier = copy_stderr_without(session.stderr, noise)
    status = wait_bounded(session, limit_seconds)
    if status is None:
        started.stop(session)
    if copier is not None:
        copier.join(STDERR_DRAIN_SECONDS)
    if status is None:
        say(label, f"FAIL: {what} ran past {limit_seconds} s and was stopped", sys.stderr)
        return 1
    return status
