#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""DLL planting under Wine with Windows' own load order (native DLLs before
Wine's built-in ones, as Windows does for every DLL that is not a
KnownDLL):

    planting_test.py QUORVALE_EXE LAYER_PINGER_EXE BARE_NAME_LOADER_EXE WINDOW_PINGER_EXE PLANTED_DLL
                     ICMP_WITHOUT_CLOSE_DLL REMOTE_BARE_NAME_LOADER_EXE

Copies PLANTED_DLL, which logs every load of itself, as wsock32.dll,
icmp.dll, iphlpapi.dll, mswsock.dll and comctl32.dll (the one library
quorvale.exe imports that is not a KnownDLL; its manifest asks for version
6 from the side-by-side store) beside copies of quorvale.exe, of
layer_pinger.exe and of the bare-name control, and into the folder they are
started from; and once more as quorvale-search-probe.dll, a name nothing
loads but a load by bare name.
Then, in a network namespace of its own with only loopback (made by
tests/support/test_network.py loopback) and a Wine prefix made inside it
(Wine's ICMP goes out from the namespace the prefix's services started in):
  1. the control loads the five names the unsafe way: each planted copy
     must be loaded, or this test could not see a planting at all;
  2. quorvale.exe pings 127.0.0.1 through its window (window_pinger.exe):
     the report reads "Success!" and no planted copy was loaded; then a
     load of quorvale-search-probe.dll by bare name, made inside the
     running quorvale.exe (remote_bare_name_loader.exe), finds neither
     copy, since its start restricted the search to the system folder.
     The control makes the same load inside a waiting process of the same
     folder that has no such setting: it loads the copy beside it;
  3. layer_pinger.exe pings 127.0.0.1 through the platform layer alone,
     without quorvale.exe's process-wide search setting, so that the
     layer's own way of loading is checked too: as a click does it, and
     with the ICMP routines alone, so that nothing loaded before them
     hides where icmp.dll's forwards lead. "Success!", nothing planted
     loaded;
  4. with ICMP_WITHOUT_CLOSE_DLL as the prefix's system icmp.dll (an
     icmp.dll that lacks IcmpCloseHandle), layer_pinger.exe gets a fault
     naming IcmpCloseHandle before any handle is opened, since a handle
     opened then could never be closed.
Needs root, namespaces, Wine and a display (tools/test-all's Windows stage
runs on a private Xvfb). Exit code 0 when every step holds, 1 otherwise, 2
for bad use, 77 (skip) when something it needs is missing, a failure under
CI=true instead. Everything it starts and makes is ended and removed on
every way out, on a signal too: the Wine programs it started by their ids,
the rest of the prefix's processes by wineserver -k.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time

SUPPORT = pathlib.Path(__file__).resolve().parent.parent / "support"
sys.path.insert(0, str(SUPPORT))
sys.path.insert(0, str(SUPPORT.parent.parent / "tools"))
from skip import require_root, require_tools, skip_test  # noqa: E402
from test_network import exit_on_signals  # noqa: E402
from wine_prefix import NO_MONO_OR_GECKO, WinePrefix  # noqa: E402

LIBRARIES = ("wsock32", "icmp", "iphlpapi", "mswsock", "comctl32")
# A name nothing loads but a load by bare name.
SEARCH_PROBE = "quorvale-search-probe"
NATIVE_FIRST = NO_MONO_OR_GECKO + ";" + ",".join(LIBRARIES) + "=n,b"
SYSTEM_ICMP_NATIVE = NO_MONO_OR_GECKO + ";icmp=n"
STEP_LIMIT_SECONDS = 60
# How long the waiting process may take to write its process id.
WAITER_TRIES = 100
WAITER_PAUSE_SECONDS = 0.1
INSIDE = "--inside-private-namespace"
ARGUMENTS = ("QUORVALE_EXE", "LAYER_PINGER_EXE", "BARE_NAME_LOADER_EXE", "WINDOW_PINGER_EXE", "PLANTED_DLL",
             "ICMP_WITHOUT_CLOSE_DLL", "REMOTE_BARE_NAME_LOADER_EXE")
TOOLS = ("unshare:util-linux", "ip:iproute2", "sysctl:procps", "wine:wine", "wineserver:wine", "wineboot:wine",
         "timeout:coreutils")

WINDOW_REPORT = r"Reply from 127\.0\.0\.1\\r\\nStatus Success!\\r\\nTime = [0-9]+ ms"
LAYER_REPORT = r"Success!"
CONTROL_LOADED = f"{SEARCH_PROBE}.dll loaded"
NOT_LOADED = f"{SEARCH_PROBE}.dll not loaded"
# A planted copy beside the program, as its log line names it.
BESIDE_PROGRAM = "\\program\\{}.dll loaded by "
SYSTEM_ICMP_LOADED = "system32\\icmp.dll loaded by "
HANDLE_OPENED = " opened a handle for "


class StepFailed(Exception):
    """A step whose failure leaves the later steps nothing to show."""


def say(message):
    print(f"planting: {message}", flush=True)


def complain(message):
    print(f"planting: FAIL: {message}", file=sys.stderr, flush=True)


def console_text(text):
    """A console program's output without its last line end (its C runtime
    ends each line with CR LF)."""
    return text.rstrip("\n").removesuffix("\r")


class LoadLog:
    """The file every planted copy writes a line to when it loads."""

    def __init__(self, path):
        self.path = path
        # Wine's Z: drive is the Unix root.
        self.windows_path = "Z:" + str(path).replace("/", "\\")

    def lines(self):
        try:
            return self.path.read_text(encoding="utf-8", errors="replace").splitlines()
        except FileNotFoundError:
            return []

    def mentions(self, text, ignore_case=True):
        fold = str.lower if ignore_case else str
        return any(fold(text) in fold(line) for line in self.lines())

    def show(self):
        for line in self.lines():
            print(f"  {line}", file=sys.stderr)

    def forget(self):
        self.path.unlink(missing_ok=True)


class PlantingPrefix(WinePrefix):
    """The run's Wine prefix, whose folder holds the load log and the
    copies; every program run through it writes its loads to the log."""

    def __init__(self):
        super().__init__("planting")
        self.log = LoadLog(self.folder / "loads.txt")

    def environment(self, overrides=NO_MONO_OR_GECKO, **more):
        return super().environment(overrides, QUORVALE_PLANTED_LOG=self.log.windows_path, **more)

    def run(self, argv, overrides, folder=None, with_errors=False):
        """PROGRAM under Wine within the step limit: its exit code and its
        output (through a file, so that no Wine process left holding a pipe
        keeps the step waiting)."""
        with tempfile.TemporaryFile(dir=self.folder) as output:
            done = subprocess.run(["timeout", str(STEP_LIMIT_SECONDS), "wine", *argv], cwd=folder,
                                  env=self.environment(overrides), stdin=subprocess.DEVNULL, stdout=output,
                                  stderr=subprocess.STDOUT if with_errors else None)
            output.seek(0)
            return done.returncode, output.read().decode("utf-8", errors="replace")

    def start(self, argv, overrides, folder, output_path, limit=None):
        """PROGRAM under Wine in the background, its output to OUTPUT_PATH."""
        bound = ["timeout", str(limit)] if limit else []
        with open(output_path, "wb") as output:
            return super().start([*bound, "wine", *argv], cwd=folder, env=self.environment(overrides), stdout=output,
                                 stderr=subprocess.STDOUT)


class Planting:
    """The folders of one run: the programs and the planted copies beside
    them (program/), the planted folder they start from (current/)."""

    def __init__(self, wine, sources):
        self.wine = wine
        self.sources = sources
        self.program_dir = wine.folder / "program"
        self.current_dir = wine.folder / "current"
        self.failed = False

    def lay_out(self):
        self.program_dir.mkdir()
        self.current_dir.mkdir()
        for name in ("quorvale", "layer_pinger", "bare_name_loader", "remote_bare_name_loader"):
            shutil.copy(self.sources[name], self.program_dir / f"{name}.exe")
        for library in (*LIBRARIES, SEARCH_PROBE):
            shutil.copy(self.sources["planted"], self.program_dir / f"{library}.dll")
            shutil.copy(self.sources["planted"], self.current_dir / f"{library}.dll")

    def program(self, name):
        return str(self.program_dir / f"{name}.exe")

    def check_step(self, what, report, pattern):
        """The report matches PATTERN (a "Success!" for 127.0.0.1) and
        nothing planted was loaded; then forgets the loads for the next
        step."""
        log = self.wine.log
        say(f"{what} reported: {report}")
        if log.lines():
            complain(f"{what} loaded planted libraries:")
            log.show()
            self.failed = True
        else:
            say(f"ok: {what} loaded no planted library")
        if re.fullmatch(pattern, report):
            say(f"ok: {what}: 127.0.0.1 reports Success!")
        else:
            complain(f"{what}: 127.0.0.1 did not report Success!")
            self.failed = True
        log.forget()

    def control(self):
        """1. The planted copies do load when a program asks for them by
        bare name from this folder."""
        status, output = self.wine.run([self.program("bare_name_loader")], NATIVE_FIRST, self.current_dir)
        if status != 0:
            raise StepFailed("the bare-name control did not run")
        say("the bare-name control loaded:")
        for line in console_text(output).replace("\r", "").splitlines():
            print(f"  {line}", flush=True)
        for library in LIBRARIES:
            if not self.wine.log.mentions(BESIDE_PROGRAM.format(library)):
                raise StepFailed(f"the control did not load the planted {library}.dll: "
                                 "this test could not see a planting")
        say("ok: every planted copy beside the program loads by bare name")
        self.wine.log.forget()

    def window(self, window_pinger):
        """2. quorvale.exe, started from the planted current folder, pings
        loopback through its window; then the loads by bare name inside it
        and inside a process without its setting."""
        program_log = self.wine.folder / "quorvale.log"
        program = self.wine.start([self.program("quorvale")], NATIVE_FIRST, self.current_dir, program_log)
        status, output = self.wine.run([window_pinger, "127", "0", "0", "1"], NO_MONO_OR_GECKO)
        if status != 0:
            raise StepFailed("quorvale.exe's window could not be driven: "
                             + program_log.read_text(encoding="utf-8", errors="replace"))
        self.check_step("quorvale.exe", console_text(output), WINDOW_REPORT)
        waiter, waiter_id = self.start_waiter()
        self.load_in_process_without_setting(waiter_id)
        self.load_inside_program()
        self.wine.end(waiter)
        self.wine.end(program)

    def remote_load(self, *where):
        status, output = self.wine.run([self.program("remote_bare_name_loader"), *where, f"{SEARCH_PROBE}.dll"],
                                       NATIVE_FIRST, self.current_dir)
        if status != 0:
            raise StepFailed(f"the load inside another process could not be made: {output}")
        return output.replace("\r", "").rstrip("\n")

    def start_waiter(self):
        """A waiting process of the same folder, without quorvale.exe's
        setting, and the Windows process id it writes first."""
        waiter_output = self.wine.folder / "waiter.txt"
        waiter = self.wine.start([self.program("remote_bare_name_loader"), "wait"], NATIVE_FIRST, self.current_dir,
                                 waiter_output, limit=STEP_LIMIT_SECONDS)
        for _ in range(WAITER_TRIES):
            if waiter_output.stat().st_size > 0:
                break
            time.sleep(WAITER_PAUSE_SECONDS)
        waiter_id = waiter_output.read_text(encoding="utf-8", errors="replace").replace("\r", "").rstrip("\n")
        if not re.fullmatch(r"[0-9]+", waiter_id):
            raise StepFailed(f"the waiting process gave no process id: {waiter_id}")
        return waiter, waiter_id

    def load_in_process_without_setting(self, waiter_id):
        control = self.remote_load("process", waiter_id)
        say(f"control, a process without the setting: {control}")
        if control != CONTROL_LOADED or not self.wine.log.mentions(BESIDE_PROGRAM.format(SEARCH_PROBE)):
            raise StepFailed(f"the control did not load {SEARCH_PROBE}.dll: "
                             "this step could not see a dropped setting")
        self.wine.log.forget()

    def load_inside_program(self):
        inside = self.remote_load("window")
        say(f"inside quorvale.exe: {inside}")
        if inside == NOT_LOADED and not self.wine.log.lines():
            say("ok: a load by bare name inside quorvale.exe finds nothing beside it or in the current folder")
        else:
            complain("a load by bare name inside quorvale.exe found a planted copy:")
            self.wine.log.show()
            self.failed = True
        self.wine.log.forget()

    def layer(self):
        """3. The platform layer alone, from the same folders: as a click
        does it, and with the ICMP routines alone."""
        for mode in ("probe", "icmp"):
            status, output = self.wine.run([self.program("layer_pinger"), mode], NATIVE_FIRST, self.current_dir,
                                           with_errors=True)
            report = output if status == 0 else f"no report (exit {status}): {output}"
            self.check_step(f"layer_pinger.exe {mode}", console_text(report), LAYER_REPORT)

    def icmp_without_close(self):
        """4. A system icmp.dll without IcmpCloseHandle, run from a folder
        with nothing planted in it."""
        shutil.copy(self.sources["icmp_without_close"], self.wine.prefix / "drive_c/windows/system32/icmp.dll")
        clean_dir = self.wine.folder / "clean"
        clean_dir.mkdir()
        shutil.copy(self.sources["layer_pinger"], clean_dir / "layer_pinger.exe")
        _, output = self.wine.run([str(clean_dir / "layer_pinger.exe"), "icmp"], SYSTEM_ICMP_NATIVE, clean_dir,
                                  with_errors=True)
        report = console_text(output)
        say(f"layer_pinger.exe with an icmp.dll that cannot close: {report}")
        log = self.wine.log
        if not log.mentions(SYSTEM_ICMP_LOADED):
            raise StepFailed("the stand-in system icmp.dll was not loaded: this step could not see an opened handle")
        if re.search(r"fault: .*IcmpCloseHandle", report, re.DOTALL) and not log.mentions(HANDLE_OPENED,
                                                                                          ignore_case=False):
            say("ok: a fault naming IcmpCloseHandle, and no handle opened")
        else:
            complain("with an icmp.dll that cannot close, the layer opened a handle or raised no fault:")
            log.show()
            self.failed = True


def run_steps(sources):
    """The four steps in a prefix made here, inside the namespace."""
    with PlantingPrefix() as wine:
        if not wine.boot(STEP_LIMIT_SECONDS):
            raise StepFailed("the Wine prefix could not be made")
        planting = Planting(wine, sources)
        planting.lay_out()
        planting.control()
        planting.window(str(sources["window_pinger"]))
        planting.layer()
        planting.icmp_without_close()
        return 1 if planting.failed else 0


def sources_of(arguments):
    names = ("quorvale", "layer_pinger", "bare_name_loader", "window_pinger", "planted", "icmp_without_close",
             "remote_bare_name_loader")
    return {name: pathlib.Path(argument).resolve() for name, argument in zip(names, arguments)}


def enter_private_namespace(arguments):
    """Checks what the run needs, then runs it again inside a namespace of
    its own with only loopback, which ends with it."""
    require_root("a network namespace")
    require_tools(*TOOLS)
    if not os.environ.get("DISPLAY"):
        skip_test("no DISPLAY for quorvale.exe's window (tests/windows/with-x-server gives one)")
    os.execv(sys.executable, [sys.executable, str(SUPPORT / "test_network.py"), "loopback", "--",
                              sys.executable, str(pathlib.Path(__file__).resolve()), INSIDE, *arguments])


def main(arguments):
    inside = arguments[:1] == [INSIDE]
    if inside:
        arguments = arguments[1:]
    if len(arguments) != len(ARGUMENTS):
        print(f"usage: {sys.argv[0]} {' '.join(ARGUMENTS)}", file=sys.stderr)
        return 2
    if not inside:
        enter_private_namespace(arguments)
    exit_on_signals()
    try:
        return run_steps(sources_of(arguments))
    except StepFailed as failure:
        complain(str(failure))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
