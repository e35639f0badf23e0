#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""wine_prefix.py against stand-in wineboot and wineserver scripts, which
write down how they were called: where the folder lies and what the
prefix's environment holds, how booting ends, and that leaving ends the
started programs, then the prefix's server, and removes the folder on every
way out. Needs no Wine.

    wine_prefix_test.py
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

import wine_prefix  # beside this test

# Each stand-in writes one line: its name, its arguments, the prefix's four
# variables, where its standard input comes from, and whether the process
# WATCH names still runs; then a line
# to each of its outputs. ENDS says how it ends.
STAND_IN = """#!/bin/sh
watched=none
if [ -n "${WATCH:-}" ]; then
  if kill -0 "$WATCH" 2>/dev/null; then watched=running; else watched=ended; fi
fi
echo "$(basename "$0") $* prefix=$WINEPREFIX debug=$WINEDEBUG arch=$WINEARCH overrides=$WINEDLLOVERRIDES\
 stdin=$(readlink /proc/self/fd/0) watched=$watched" >>"$CALLS"
echo "$(basename "$0") output display=${DISPLAY:-}"
echo "$(basename "$0") errors" >&2
case "$(basename "$0"):${ENDS:-}" in
  wineboot:fail) exit 1 ;;
  wineboot:hang) exec sleep 30 ;;
  wineserver:fail) exit 1 ;;
  wineserver:hang) exec sleep 30 ;;
esac
exit 0
"""
# Far past the limits the hanging cases are given.
HANG_S = 30


class StandInWine(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = pathlib.Path(scratch.name)
        tools = self.scratch / "bin"
        tools.mkdir()
        for tool in ("wineboot", "wineserver"):
            (tools / tool).write_text(STAND_IN)
            (tools / tool).chmod(0o755)
        self.temporary = self.scratch / "tmp"
        self.temporary.mkdir()
        self.calls = self.scratch / "calls.txt"
        saved = dict(os.environ)
        self.addCleanup(os.environ.update, saved)
        self.addCleanup(os.environ.clear)
        os.environ.update(PATH=f"{tools}{os.pathsep}{os.environ.get('PATH', '')}", TMPDIR=str(self.temporary),
                          CALLS=str(self.calls), WINEDLLOVERRIDES="a-caller's=n", WINEPREFIX="/elsewhere")
        for name in ("ENDS", "WATCH"):
            os.environ.pop(name, None)

    def calls_made(self):
        return self.calls.read_text().splitlines() if self.calls.exists() else []

    def folders_left(self):
        return sorted(path.name for path in self.temporary.iterdir())


class Folder(StandInWine):
    def test_a_folder_of_its_own_in_tmpdir_named_for_the_user(self):
        with wine_prefix.WinePrefix("probe") as wine:
            self.assertEqual(wine.folder.parent, self.temporary)
            self.assertTrue(wine.folder.name.startswith("quorvale-probe."), wine.folder.name)
            self.assertTrue(wine.folder.is_dir())
            self.assertEqual(wine.prefix, wine.folder / "prefix")

    def test_tmp_when_tmpdir_is_empty(self):
        os.environ["TMPDIR"] = ""
        with wine_prefix.WinePrefix("probe") as wine:
            self.assertEqual(wine.folder.parent, pathlib.Path("/tmp"))

    def test_two_users_of_one_name_get_two_folders(self):
        with wine_prefix.WinePrefix("probe") as first, wine_prefix.WinePrefix("probe") as second:
            self.assertNotEqual(first.folder, second.folder)

    def test_environment(self):
        with wine_prefix.WinePrefix("probe") as wine:
            cases = (
                # name, arguments, the variables expected
                ("the rule", ((), {}), {"WINEPREFIX": str(wine.prefix), "WINEDEBUG": "-all", "WINEARCH": "win32",
                                        "WINEDLLOVERRIDES": "mscoree,mshtml="}),
                ("overrides and more", (("mscoree,mshtml=;icmp=n",), {"DISPLAY": ":7"}),
                 {"WINEPREFIX": str(wine.prefix), "WINEDLLOVERRIDES": "mscoree,mshtml=;icmp=n", "DISPLAY": ":7"}),
            )
            for name, (positional, named), expected in cases:
                with self.subTest(name):
                    environment = wine.environment(*positional, **named)
                    self.assertEqual({key: environment.get(key) for key in expected}, expected)
                    self.assertEqual(environment["CALLS"], str(self.calls), "the caller's environment is kept")


class Boot(StandInWine):
    CASES = (
        # name, how wineboot ends, the answer
        ("made", "", True),
        ("wineboot fails", "fail", False),
        ("wineboot runs past the limit", "hang", False),
    )

    def test_cases(self):
        for name, ends, answer in self.CASES:
            with self.subTest(name):
                self.calls.unlink(missing_ok=True)
                os.environ["ENDS"] = ends
                with wine_prefix.WinePrefix("probe") as wine:
                    began = time.monotonic()
                    self.assertIs(wine.boot(1), answer)
                    self.assertLess(time.monotonic() - began, HANG_S / 2, "the limit held")
                    self.assertEqual(self.calls_made()[0],
                                     f"wineboot -i prefix={wine.prefix} debug=-all arch=win32 overrides=mscoree,mshtml="
                                     " stdin=/dev/null watched=none")

    def test_output_goes_where_asked(self):
        log = self.scratch / "wine.log"
        with wine_prefix.WinePrefix("probe") as wine, open(log, "w") as output:
            self.assertTrue(wine.boot(5, output=output, DISPLAY=":7"))
        self.assertEqual(log.read_text(), "wineboot output display=:7\nwineboot errors\n")


class Leaving(StandInWine):
    def test_ends_the_server_of_this_prefix_and_removes_the_folder(self):
        with wine_prefix.WinePrefix("probe") as wine:
            (wine.prefix / "drive_c").mkdir(parents=True)
        self.assertEqual(self.calls_made(), [f"wineserver -k prefix={wine.prefix} debug=-all arch=win32"
                                             " overrides=mscoree,mshtml= stdin=/dev/null watched=none"])
        self.assertEqual(self.folders_left(), [])

    def test_on_every_way_out(self):
        cases = (
            # name, how wineserver ends, what the block raises
            ("the block raises", "", KeyError),
            ("a signal ends the block", "", SystemExit),
            ("wineserver fails", "fail", None),
            ("wineserver runs past its limit", "hang", None),
        )
        for name, ends, raised in cases:
            with self.subTest(name):
                self.calls.unlink(missing_ok=True)
                os.environ["ENDS"] = ends
                began = time.monotonic()
                try:
                    with wine_prefix.WinePrefix("probe") as wine:
                        wine.prefix.mkdir()
                        if raised is not None:
                            raise raised(143)
                except (KeyError, SystemExit) as error:
                    self.assertIs(type(error), raised)
                self.assertLess(time.monotonic() - began, HANG_S / 2, "the limit held")
                self.assertEqual(len(self.calls_made()), 1, "wineserver -k once")
                self.assertTrue(self.calls_made()[0].startswith(f"wineserver -k prefix={wine.prefix} "))
                self.assertEqual(self.folders_left(), [])

    def test_started_programs_end_before_the_server(self):
        with wine_prefix.WinePrefix("probe") as wine:
            program = wine.start(["sleep", str(HANG_S)])
            os.environ["WATCH"] = str(program.pid)
        self.assertIsNotNone(program.poll())
        self.assertTrue(self.calls_made()[0].endswith(" watched=ended"), self.calls_made())
        self.assertEqual(self.folders_left(), [])

    def test_a_program_ended_early_is_not_ended_again(self):
        with wine_prefix.WinePrefix("probe") as wine:
            program = wine.start(["sleep", str(HANG_S)])
            wine.end(program)
            self.assertIsNotNone(program.poll())
            self.assertEqual(wine.started, [])

    def test_started_in_the_prefix_environment_unless_given_one(self):
        with wine_prefix.WinePrefix("probe") as wine:
            shown = wine.start([sys.executable, "-c", "import os; print(os.environ['WINEPREFIX'])"],
                               stdout=subprocess.PIPE, text=True)
            self.assertEqual(shown.communicate(timeout=HANG_S)[0], f"{wine.prefix}\n")
            given = wine.start([sys.executable, "-c", "import os; print(os.environ.get('WINEPREFIX'))"],
                               stdout=subprocess.PIPE, text=True, env={"PATH": os.environ["PATH"]})
            self.assertEqual(given.communicate(timeout=HANG_S)[0], "None\n")

    def test_harmless_twice(self):
        with wine_prefix.WinePrefix("probe") as wine:
            pass
        wine.remove()
        self.assertEqual(len(self.calls_made()), 1, "wineserver -k once")
        self.assertEqual(self.folders_left(), [])


if __name__ == "__main__":
    # A wineserver that hangs is given 1 s here, not the drivers' limit.
    wine_prefix.KILL_LIMIT_S = 1
    unittest.main(verbosity=2)
