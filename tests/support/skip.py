# SPDX-License-Identifier: MIT
"""The skip rule of tools/skip.sh and tests/support/skip.h, for Python test
scripts: outside CI a test that cannot run says why and exits 77, which
CTest counts as skipped; under CI=true the same reason fails it, so that CI
never counts a run that checked nothing."""

import os
import shutil
import sys
import unittest

SKIPPED = 77


def skip_test(reason):
    if os.environ.get("CI") == "true":
        print(f"FAIL: cannot run under CI: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"SKIP: {reason}", flush=True)
    sys.exit(SKIPPED)


def require_root(what):
    if os.geteuid() != 0:
        skip_test(f"needs root ({what})")


# Off a normal user's PATH, where getcap and visudo lie.
SYSTEM_TOOL_FOLDERS = ("/usr/sbin", "/sbin")


def require_tools(*wanted):
    """Skips unless each TOOL:PACKAGE's TOOL is on PATH or in /usr/sbin or
    /sbin, which are then added to PATH; PACKAGE names the Debian package
    that brings it (Wine comes only with tools/install-deps --wine)."""
    for entry in wanted:
        tool, package = entry.split(":", 1)
        if shutil.which(tool):
            continue
        if shutil.which(tool, path=os.pathsep.join(SYSTEM_TOOL_FOLDERS)):
            os.environ["PATH"] = os.pathsep.join([os.environ.get("PATH", ""), *SYSTEM_TOOL_FOLDERS])
            continue
        options = "--test --wine" if package == "wine" else "--test"
        skip_test(f"{tool} is not installed ({package}; tools/install-deps {options})")


class _StopOnExit(unittest.TextTestResult):
    """Ends the run after a test that a signal ended (SystemExit, as
    test_network.exit_on_signals raises it): unittest records it as an
    error, runs that test's clean-ups and would go on to the next test. The
    class clean-ups still run at the end."""

    def addError(self, test, err):
        super().addError(test, err)
        if issubclass(err[0], (SystemExit, KeyboardInterrupt)):
            self.stop()


def run_tests(*case_classes, failfast=False):
    """Runs the unittest cases in order (each class's tests by name; with
    failfast, none after the first that fails) and ends the program: 0 when
    all passed, 1 when one failed or a signal ended the run, and the skip
    rule, with the reasons, when every test skipped."""
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in case_classes)
    runner = unittest.TextTestRunner(stream=sys.stdout, verbosity=2, failfast=failfast,
                                     resultclass=_StopOnExit)
    result = runner.run(suite)
    if not result.wasSuccessful() or result.shouldStop:
        sys.exit(1)
    if result.testsRun == len(result.skipped):
        skip_test("; ".join(sorted({reason for _, reason in result.skipped})) or "no test ran")
    sys.exit(0)
