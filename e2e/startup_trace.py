#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What the program opens and maps while it starts, up to its window being
mapped: no SVG library and no SVG plug-in.

    startup_trace.py PROGRAM ICON_DIR SVG WORK_DIR

Run by run_startup_trace.py inside a network namespace of its own, in a D-Bus
session of its own, with Debian's /usr/bin/python3. Starts a private Xvfb, then the program under
`strace -f -z -e trace=openat` (every thread, the opens that succeeded)
with an icon theme laid out as the package installs it: the scalable SVG
beside the PNGs of ICON_DIR, so that a window icon looked up in the theme
is caught as well as one drawn from an SVG built into the program. Once
the window is mapped it reads the program's /proc/PID/maps, stops it and
reads the trace.

Prints one PASS/FAIL line per check; exits 0 when all passed, 1 otherwise.
Every wait is bounded; the program and Xvfb are stopped on every exit path.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

# tools/, found through PYTHONPATH (run_startup_trace.py sets it).
import private_x_server  # noqa: E402
import processes  # noqa: E402

APP_ID = "io.github.quorvale.Quorvale"
MAP_LIMIT_S = 30
STOP_LIMIT_S = 5
# A path naming SVG: Qt's SVG library (libQt6Svg.so.6), its icon engine
# (iconengines/libqsvgicon.so), its image format plug-in
# (imageformats/libqsvg.so), or an .svg file itself.
SVG = re.compile(r"svg", re.IGNORECASE)
OPENAT = re.compile(r'openat\([^,]*, "([^"]*)"')


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, what, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'}: {what}" + (f" ({detail})" if detail else ""), flush=True)
        if not ok:
            self.failed += 1


def stop(process):
    processes.stop(process, STOP_LIMIT_S)


def icon_theme(data_dir, icon_dir, svg):
    """A hicolor theme as the package installs it: the scalable SVG and the
    PNGs of fixed sizes (SIZExSIZE.png in icon_dir)."""
    hicolor = os.path.join(data_dir, "icons", "hicolor")
    os.makedirs(os.path.join(hicolor, "scalable", "apps"))
    shutil.copy(svg, os.path.join(hicolor, "scalable", "apps", f"{APP_ID}.svg"))
    for name in sorted(os.listdir(icon_dir)):
        if re.fullmatch(r"\d+x\d+\.png", name):
            apps = os.path.join(hicolor, name[:-len(".png")], "apps")
            os.makedirs(apps)
            shutil.copy(os.path.join(icon_dir, name), os.path.join(apps, f"{APP_ID}.png"))
    if os.path.exists("/usr/share/icons/hicolor/index.theme"):
        shutil.copy("/usr/share/icons/hicolor/index.theme", hicolor)


def mapped_window(env, program):
    """The program's window id once it is mapped, or None."""
    deadline = time.monotonic() + MAP_LIMIT_S
    while time.monotonic() < deadline and program.poll() is None:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quorvale$"],
                               env=env, capture_output=True, text=True, timeout=10).stdout.split()
        if found:
            return found[0]
        time.sleep(0.05)
    return None


def window_pid(env, window):
    text = subprocess.run(["xdotool", "getwindowpid", window], env=env, capture_output=True,
                          text=True, timeout=10).stdout.strip()
    return int(text) if text.isdigit() else None


def opened_paths(trace_path):
    with open(trace_path, errors="replace") as trace:
        return [match.group(1) for match in map(OPENAT.search, trace) if match]


def run(checks, program_path, icon_dir, svg, work_dir):
    data = os.path.join(work_dir, "share")
    home = os.path.join(work_dir, "home")
    runtime = os.path.join(work_dir, "run")
    for path in (home, runtime):
        os.makedirs(path, mode=0o700)
    icon_theme(data, icon_dir, svg)
    trace_path = os.path.join(work_dir, "openat.trace")
    xvfb = program = None
    try:
        xvfb, display = private_x_server.start_in(work_dir, 5000 + os.getpid() % 4000, MAP_LIMIT_S)
        env = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_DATA_DIRS": data,
               "XDG_DATA_HOME": data, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
               "DISPLAY": display, "XAUTHORITY": os.environ["XAUTHORITY"],
               "QT_QPA_PLATFORM": "xcb"}
        if "DBUS_SESSION_BUS_ADDRESS" in os.environ:
            env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        with open(os.path.join(work_dir, "program.log"), "w") as log_file:
            program = subprocess.Popen(
                ["strace", "-f", "-qq", "-z", "-e", "trace=openat", "-o", trace_path, program_path],
                env=env, stdin=subprocess.DEVNULL, stdout=log_file, stderr=log_file)
        window = mapped_window(env, program)
        checks.check("the window was mapped", window is not None, f"within {MAP_LIMIT_S} s")
        if window is None:
            return
        pid = window_pid(env, window)
        maps = ""
        if pid is not None:
            with open(f"/proc/{pid}/maps") as maps_file:
                maps = maps_file.read()
        svg_maps = sorted({line.split()[-1] for line in maps.splitlines() if SVG.search(line)})
        checks.check("the mapped window's process maps no SVG library", pid is not None and not svg_maps,
                     f"pid {pid}, mapped: {svg_maps}")
        # The program is strace's child: ending it ends the trace. strace
        # itself, sent SIGTERM, would keep the program waiting a while.
        if pid is not None:
            os.kill(pid, signal.SIGTERM)
            try:
                program.wait(timeout=STOP_LIMIT_S)
            except subprocess.TimeoutExpired:
                pass
        stop(program)
        opened = opened_paths(trace_path)
        checks.check("the trace covers the start-up (Qt's xcb platform plug-in was opened)",
                     any(path.endswith("/platforms/libqxcb.so") for path in opened),
                     f"{len(opened)} files opened")
        svg_opened = sorted({path for path in opened if SVG.search(path)})
        checks.check("nothing named SVG was opened before the window was mapped", not svg_opened,
                     f"opened: {svg_opened}")
    except (private_x_server.XServerError, subprocess.SubprocessError, OSError) as error:
        checks.check("the start-up ran", False, str(error))
    finally:
        stop(program)
        stop(xvfb)


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    checks = Checks()
    run(checks, *sys.argv[1:])
    print(f"{checks.failed} check(s) failed" if checks.failed else "all checks passed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
