# SPDX-License-Identifier: MIT
"""Times exec of `wine PROGRAM` to the MapNotify of its top-level X window
(the window shown), alternating the program and its reference, on a private
Xvfb with one Wine prefix whose wineserver stays up between runs. Prints the
medians, their ratio and the .exe sizes."""

import argparse
import ctypes
import os
import select
import statistics
import subprocess
import sys
import time

import private_x_server  # tools/, through PYTHONPATH (run-startup)
import test_network  # tests/support too
import wine_prefix  # tests/support too

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
WINDOW_LIMIT_S = 20
BOOT_LIMIT_S = 120


class X:
    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow", "XConnectionNumber", "XPending"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open {display}")
        root = self.lib.XDefaultRootWindow(self.display)
        self.lib.XSelectInput(self.display, root, SUBSTRUCTURE_NOTIFY_MASK)
        self.lib.XFlush(self.display)
        self.fd = self.lib.XConnectionNumber(self.display)

    def drain(self):
        event = (ctypes.c_long * 24)()
        while self.lib.XPending(self.display):
            self.lib.XNextEvent(self.display, event)

    def wait_for_map(self, deadline):
        """The time of the first MapNotify of a top-level window."""
        event = (ctypes.c_long * 24)()
        while time.monotonic() < deadline:
            while self.lib.XPending(self.display):
                self.lib.XNextEvent(self.display, event)
                if event[0] & 0xFFFFFFFF == MAP_NOTIFY:
                    return time.monotonic()
            select.select([self.fd], [], [], 0.05)
        raise RuntimeError("no window was shown")


def time_start(x, env, program):
    x.drain()
    started = time.monotonic()
    child = subprocess.Popen(["wine", program], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shown = x.wait_for_map(started + WINDOW_LIMIT_S)
    finally:
        child.kill()
        child.wait()
    time.sleep(0.3)  # let Wine withdraw the window before the next start
    return (shown - started) * 1000


def time_programs(wine, display, programs, repetitions):
    """Each program's start-up times, REPETITIONS of each in turn, in the
    booted prefix."""
    env = wine.environment(DISPLAY=display)
    if not wine.boot(BOOT_LIMIT_S, DISPLAY=display):
        raise RuntimeError(f"wineboot -i did not make the Wine prefix within {BOOT_LIMIT_S} s")
    # Keeps the running wineserver up between runs, so that no run pays for
    # the server's start.
    subprocess.run(["wineserver", "-p"], env=env, timeout=30)
    x = X(display)
    for program in programs:  # warm the file cache
        time_start(x, env, program)
    times = {program: [] for program in programs}
    for _ in range(repetitions):
        for program in programs:
            times[program].append(time_start(x, env, program))
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--reference", required=True)
    parser.add_argument("--reference-v6", required=True)
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--work-dir", required=True)
    arguments = parser.parse_args()
    # A stop by a signal ends the prefix too.
    test_network.exit_on_signals()

    server, display = private_x_server.start(os.path.join(arguments.work_dir, "Xauthority"),
                                             os.path.join(arguments.work_dir, "xvfb.log"),
                                             first_number=2000 + os.getpid() % 500)
    programs = (arguments.program, arguments.reference, arguments.reference_v6)
    try:
        # The prefix's programs end before the X server does.
        with wine_prefix.WinePrefix("wine-bench-prefix") as wine:
            times = time_programs(wine, display, programs, arguments.repetitions)
    finally:
        server.terminate()
        server.wait(timeout=10)

    program_median = statistics.median(times[arguments.program])
    for name, reference in (("bare Win32 window", arguments.reference),
                            ("bare Win32 window, common controls v6", arguments.reference_v6)):
        reference_median = statistics.median(times[reference])
        ratio = program_median / reference_median
        print(f"| start-up to window shown under Wine, median of {arguments.repetitions} "
              f"| {program_median:.0f} ms | {name} {reference_median:.0f} ms "
              f"| {ratio:.2f} | <= 1.1 | {'met' if ratio <= 1.1 else 'MISSED'} |")
    spread = ", ".join(f"{os.path.basename(p)} {min(t):.0f}-{max(t):.0f} ms"
                       for p, t in times.items())
    print(f"| spread (min-max) | {spread} |")
    print(f"| quorvale.exe size | {os.path.getsize(arguments.program) // 1024} KiB | bare window "
          f"{os.path.getsize(arguments.reference) // 1024} KiB | | a few hundred KiB | "
          f"{'met' if os.path.getsize(arguments.program) < 512 * 1024 else 'MISSED'} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
