#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of runner.py, the runners' shared part, with no root and no
display: which way out keeps the work folder, and that a run's processes
end by PID with what they started, also one that ignores TERM.

    runner_test.py      (unittest; exit 0 when all passed)
"""

import contextlib
import io
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest
import unittest.mock

import runner

# Far longer than any test: a process still there at the end was not ended.
LONG_SLEEP = "60"
# How long a test waits for a child to write a file or end.
WAIT_SECONDS = 5.0


def wait_for_file(path):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if path.exists() and path.read_text().strip():
            return path.read_text().strip()
        time.sleep(0.05)
    raise AssertionError(f"{path} was not written")


class ExitStatusTest(unittest.TestCase):
    def test_each_way_out(self):
        cases = {
            "no exception": (None, None, 0),
            "sys.exit()": (SystemExit, SystemExit(None), 0),
            "skipped": (SystemExit, SystemExit(77), 77),
            "SIGTERM": (SystemExit, SystemExit(143), 143),
            "a message": (SystemExit, SystemExit("gave up"), 1),
            "another exception": (ValueError, ValueError("x"), 1),
        }
        for name, (kind, value, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(runner.exit_status(kind, value), expected)


class WorkFolderTest(unittest.TestCase):
    def setUp(self):
        self.parent = pathlib.Path(tempfile.mkdtemp(prefix="qv-runner-test-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.parent)])

    def leave_with(self, status):
        """The folder, and what the run printed, after leaving with STATUS."""
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.suppress(SystemExit):
            with runner.WorkFolder("label", "run.", self.parent) as work:
                (work / "session.log").write_text("what happened\n")
                sys.exit(status)
        return work, out.getvalue()

    def test_passed_and_skipped_remove_it(self):
        for status in (0, 77):
            with self.subTest(status=status):
                work, said = self.leave_with(status)
                self.assertFalse(work.exists())
                self.assertEqual(said, "")

    def test_failed_and_signalled_keep_it_and_say_where(self):
        for status in (1, 143):
            with self.subTest(status=status):
                work, said = self.leave_with(status)
                self.assertEqual((work / "session.log").read_text(), "what happened\n")
                self.assertEqual(said, f"label: logs kept in {work}\n")


class StartedTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="qv-runner-test-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.folder)])

    def test_what_a_process_started_ends_with_it(self):
        grandchild = self.folder / "grandchild"
        with runner.Started() as started:
            session = started.popen(["sh", "-c", f'sleep {LONG_SLEEP} & echo $! > "$0"; wait', str(grandchild)])
            pid = int(wait_for_file(grandchild))
        self.assertIsNotNone(session.returncode)
        self.assertFalse(runner.process_alive(pid), "the session's own child still runs")

    def test_one_that_ignores_term_is_killed(self):
        ready = self.folder / "ready"
        ignoring = ("import pathlib, signal, sys, time; signal.signal(signal.SIGTERM, signal.SIG_IGN); "
                    f"pathlib.Path(sys.argv[1]).write_text('1'); time.sleep({LONG_SLEEP})")
        began = time.monotonic()
        with runner.Started() as started:
            process = started.popen([sys.executable, "-c", ignoring, str(ready)])
            wait_for_file(ready)
        self.assertEqual(process.returncode, -9)
        self.assertLess(time.monotonic() - began, WAIT_SECONDS)


class SessionTest(unittest.TestCase):
    def run_session(self, script, limit_seconds):
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors), runner.Started() as started:
            status = runner.run_session("label", started, ["sh", "-c", script], limit_seconds,
                                        noise=("XDG_RUNTIME_DIR", "SpiRegistry daemon"))
        return status, errors.getvalue()

    def test_statuses_as_a_shell_gives_them(self):
        cases = {"passed": ("exit 0", 0), "failed": ("exit 1", 1), "skipped": ("exit 77", 77),
                 "ended by TERM": ("kill -TERM $$", 143)}
        for name, (script, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.run_session(script, WAIT_SECONDS)[0], expected)

    def test_noise_is_left_out_of_standard_error(self):
        script = ("echo 'dbus: XDG_RUNTIME_DIR not set' >&2; echo 'FAIL: a real fault' >&2; "
                  "echo '(at-spi) SpiRegistry daemon is running' >&2; echo 'the end' >&2")
        self.assertEqual(self.run_session(script, WAIT_SECONDS), (0, "FAIL: a real fault\nthe end\n"))

    def test_one_past_its_limit_is_stopped_and_fails(self):
        began = time.monotonic()
        status, errors = self.run_session(f"sleep {LONG_SLEEP}", 0.5)
        self.assertEqual((status, errors), (1, "label: FAIL: the session ran past 0.5 s and was stopped\n"))
        self.assertLess(time.monotonic() - began, WAIT_SECONDS)


class RequireToolsTest(unittest.TestCase):
    def require(self, *wanted):
        """What require_tools printed, how it left and the PATH it left."""
        out = io.StringIO()
        with contextlib.redirect_stdout(out), unittest.mock.patch.dict(os.environ, {"PATH": "/nonexistent"}):
            os.environ.pop("CI", None)
            try:
                runner.require_tools(*wanted)
                code = None
            except SystemExit as leaving:
                code = leaving.code
            return out.getvalue(), code, os.environ["PATH"]

    def test_one_off_path_in_sbin_is_found_and_sbin_added(self):
        # ldconfig: /sbin on every Debian (libc-bin is essential).
        self.assertEqual(self.require("ldconfig:libc-bin"), ("", None, "/nonexistent:/usr/sbin:/sbin"))

    def test_a_missing_tool_skips_and_names_its_package(self):
        said, code, _ = self.require("ldconfig:libc-bin", "qv-no-such-tool:qv-package")
        self.assertEqual(code, 77)
        self.assertEqual(said, "SKIP: qv-no-such-tool is not installed "
                               "(qv-package; tools/install-deps --test)\n")


if __name__ == "__main__":
    unittest.main()
