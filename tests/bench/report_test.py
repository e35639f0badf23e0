#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""bench/report.py's exit status, from small results folders: a row that
misses its goal fails the run unless --missed-ok, and a row that meets it
does not.

    report_test.py REPORT_PY
"""

import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

REPORT = None  # set from the command line

BARE_RAW = "BM_BareProbe/kind:1/real_time"
PING_DATAGRAM = "BM_PingAddress/kind:0/real_time"


def probe_results(folder, ping_us):
    """A probe.json with the bare raw probe at 10 µs and PingAddress (datagram)
    at ping_us: its row's goal is a ratio of at most 1.2."""
    entries = [{"run_name": name, "aggregate_name": "median", "real_time": value, "time_unit": "us"}
               for name, value in ((BARE_RAW, 10.0), (PING_DATAGRAM, ping_us))]
    (folder / "probe.json").write_text(json.dumps({"context": {}, "benchmarks": entries}))


def run_report(ping_us, *options):
    with tempfile.TemporaryDirectory() as folder:
        probe_results(pathlib.Path(folder), ping_us)
        return subprocess.run([sys.executable, REPORT, *options, folder],
                              capture_output=True, text=True, timeout=30)


class ExitStatus(unittest.TestCase):
    CASES = (
        # name, PingAddress µs, options, exit status, a line the output holds
        ("missed goal fails", 20.0, (), 1, "- PingAddress, datagram socket, per call"),
        ("missed goal allowed", 20.0, ("--missed-ok",), 0, "1 row(s) missed their goal (allowed: --missed-ok):"),
        ("goal met passes", 11.0, (), 0, None),
    )

    def test_cases(self):
        for name, ping_us, options, status, line in self.CASES:
            with self.subTest(name):
                result = run_report(ping_us, *options)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if line is not None:
                    self.assertIn(line, result.stdout.splitlines())
                else:
                    self.assertNotIn("MISSED", result.stdout)


if __name__ == "__main__":
    REPORT = sys.argv.pop(1)
    unittest.main()
