# SPDX-License-Identifier: MIT
"""A private Wine prefix for one test or benchmark: the Python side of the
rule that wine-prefix.sh keeps for the shell drivers (a change to one is a
change to both). Each user makes its own in a temporary folder, so that
runs beside each other share no wineserver, and removes it on every way
out:

    with WinePrefix("NAME") as wine:   a folder of its own in $TMPDIR (else
                                       /tmp), named for NAME, whose prefix/
                                       is the Wine prefix
        wine.environment(...)          WINEPREFIX, WINEDEBUG=-all,
                                       WINEARCH=win32, no Mono or Gecko
        wine.boot(SECONDS)             makes the prefix (wineboot -i) within
                                       SECONDS; False when it cannot
        wine.start([...]) / end(p)     a program whose process is ended by
                                       its id on leaving, before the rest
    on leaving: the started programs ended by their ids, the prefix's other
    processes by wineserver -k (which ends this prefix's alone), and the
    folder removed, whatever ended the block."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import processes  # tools/, on the caller's module path

# No Mono or Gecko: nothing here needs them, and Wine would offer to fetch
# them.
NO_MONO_OR_GECKO = "mscoree,mshtml="
# How long a started program may take to end after TERM.
STOP_LIMIT_S = 5
# How long wineserver -k may take to end the prefix's processes.
KILL_LIMIT_S = 30


class WinePrefix:
    def __init__(self, name):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix=f"quorvale-{name}.",
                                                    dir=os.environ.get("TMPDIR") or "/tmp"))
        self.prefix = self.folder / "prefix"
        self.started = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.remove()
        return False

    def environment(self, overrides=NO_MONO_OR_GECKO, **more):
        """This process's environment with the prefix's settings, the DLL
        OVERRIDES and MORE variables."""
        return dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all", WINEARCH="win32",
                    WINEDLLOVERRIDES=overrides, **more)

    def boot(self, limit_s, output=subprocess.DEVNULL, **more):
        """Whether wineboot -i made the prefix within LIMIT_S; its output
        goes to OUTPUT, MORE variables to its environment."""
        try:
            booted = subprocess.run(["wineboot", "-i"], env=self.environment(**more), stdin=subprocess.DEVNULL,
                                    stdout=output, stderr=output, timeout=limit_s)
        except subprocess.TimeoutExpired:
            return False
        return booted.returncode == 0

    def start(self, command, **options):
        """subprocess.Popen(COMMAND, **OPTIONS), in the prefix's environment
        unless OPTIONS give one, with no standard input unless they give
        one; the process is ended on leaving."""
        options.setdefault("env", self.environment())
        options.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(command, **options)
        self.started.append(process)
        return process

    def end(self, process):
        """Ends a process that start() gave, now."""
        processes.stop(process, STOP_LIMIT_S)
        self.started.remove(process)

    def remove(self):
        """Ends what runs in the prefix and removes the folder; harmless
        twice."""
        try:
            for process in self.started:
                processes.stop(process, STOP_LIMIT_S)
            self.started = []
            if self.folder.exists():
                self.kill_server()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def kill_server(self):
        try:
            subprocess.run(["wineserver", "-k"], env=self.environment(), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=KILL_LIMIT_S)
        except (OSError, subprocess.TimeoutExpired):
            pass  # no Wine, or a server that would not end: the folder goes all the same
