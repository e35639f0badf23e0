#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The window in the desktop sessions a user has: X11 alone, Wayland alone,
and both offered at once, checked as a desktop shell sees it.

    desktop_sessions.py PROGRAM DESKTOP_ENTRY WORK_DIR

Run by run_desktop_sessions.py inside a network namespace with only loopback,
in a D-Bus session of its own, with Debian's /usr/bin/python3 (pyatspi).
Each session starts its own display server (a private Xvfb, a headless
weston, or both), then the program with a clean environment in which the
icon theme holds no Quorvale icon, so the window's icon must come from the
copy built into the program. Then, per session:

- X11: WM_CLASS names the entry's StartupWMClass, _NET_WM_ICON holds the
  icon at 16, 32, 64 and 128 px, and the start-up notification handed over
  in DESKTOP_STARTUP_ID is ended (a "remove" message on the root window)
  once the window is up;
- Wayland: the xdg_toplevel's app id is the entry's id and its minimum and
  maximum sizes agree, the window's fixed size plus at most a decoration
  frame (read from WAYLAND_DEBUG);
- both: the four boxes are set to 127.0.0.1 and "Ping" is pressed through
  AT-SPI, and the report must read the same in every session.

Prints one PASS/FAIL line per check; exits 0 when all passed, 1 otherwise.
Every wait is bounded and every process started here is stopped on every
exit path.
"""

import configparser
import ctypes
import os
import re
import select
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# tools/, found through PYTHONPATH (run_desktop_sessions.py sets it).
import atspi_window  # noqa: E402
import private_x_server  # noqa: E402
import processes  # noqa: E402

ADDRESS = "127.0.0.1"
WINDOW_SIZE = (269, 78)
# The widest and tallest frame a toolkit's own window decorations add.
MAX_FRAME = (16, 48)
# The sizes the window hands the window manager, each one pre-rendered.
ICON_SIZES = {(16, 16), (32, 32), (64, 64), (128, 128)}
STARTUP_LIMIT_S = 30
REPORT_LIMIT_S = 10
ATSPI_TIMEOUT_MS = 4000
STOP_LIMIT_S = 5


class SessionError(Exception):
    pass


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, session, what, ok, detail=""):
        print(f"{'PASS' if ok else 'FAIL'}: {session}: {what}" + (f" ({detail})" if detail else ""),
              flush=True)
        if not ok:
            self.failed += 1


def read_entry(path):
    """The desktop entry's id (its file name without .desktop) and keys."""
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(path, encoding="utf-8")
    entry_id = os.path.basename(path)
    if entry_id.endswith(".desktop"):
        entry_id = entry_id[:-len(".desktop")]
    return entry_id, dict(parser["Desktop Entry"])


def stop(process):
    processes.stop(process, STOP_LIMIT_S)


# --- display servers ---------------------------------------------------------

def start_xvfb(work_dir):
    try:
        return private_x_server.start_in(work_dir, 5000 + os.getpid() % 4000, STARTUP_LIMIT_S)
    except private_x_server.XServerError as error:
        raise SessionError(str(error)) from error


def start_weston(runtime_dir, log_path):
    """A headless weston whose socket lives in runtime_dir; gives the
    process and the socket's name."""
    socket_name = f"qv-wayland-{os.getpid()}"
    with open(log_path, "w") as log_file:
        weston = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={socket_name}", "--idle-time=0"],
            env=dict(os.environ, XDG_RUNTIME_DIR=runtime_dir), stdin=subprocess.DEVNULL,
            stdout=log_file, stderr=log_file)
    socket_path = os.path.join(runtime_dir, socket_name)
    deadline = time.monotonic() + STARTUP_LIMIT_S
    while weston.poll() is None and time.monotonic() < deadline:
        if os.path.exists(socket_path):
            return weston, socket_name
        time.sleep(0.05)
    stop(weston)
    with open(log_path, errors="replace") as log_file:
        raise SessionError(f"weston offered no socket within {STARTUP_LIMIT_S} s; "
                           f"its log:\n{log_file.read()}")


# --- X11: the root window's start-up messages and the window's properties -----

class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                # A union of char[20], short[10] and long[5]: long-aligned.
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", XClientMessage), ("pad", ctypes.c_long * 24)]


X_CLIENT_MESSAGE = 33
X_PROPERTY_CHANGE_MASK = 1 << 22


class StartupListener:
    """Collects the start-up notification messages sent to the root window
    (the freedesktop.org startup-notification protocol: a text in 20-byte
    client messages, _NET_STARTUP_INFO_BEGIN then _NET_STARTUP_INFO, up to
    a NUL)."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow", "XInternAtom"):
            getattr(self.x11, name).restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        self.x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise SessionError(f"cannot open {display_name} to watch start-up messages")
        self.begin = self.x11.XInternAtom(self.display, b"_NET_STARTUP_INFO_BEGIN", 0)
        self.more = self.x11.XInternAtom(self.display, b"_NET_STARTUP_INFO", 0)
        root = self.x11.XDefaultRootWindow(self.display)
        self.x11.XSelectInput(self.display, root, X_PROPERTY_CHANGE_MASK)
        self.x11.XFlush(self.display)
        self.partial = b""
        self.messages = []

    def collect(self, limit_s):
        """Reads what has arrived, waiting at most limit_s for more."""
        deadline = time.monotonic() + limit_s
        event = XEvent()
        while True:
            while self.x11.XPending(self.display):
                self.x11.XNextEvent(self.display, ctypes.byref(event))
                if event.type == X_CLIENT_MESSAGE:
                    self._add(event.client)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                return self.messages
            select.select([self.x11.XConnectionNumber(self.display)], [], [], remaining)

    def _add(self, message):
        if message.format != 8 or message.message_type not in (self.begin, self.more):
            return
        if message.message_type == self.begin:
            self.partial = b""
        chunk = bytes(message.data)[:20]
        end = chunk.find(b"\0")
        self.partial += chunk if end < 0 else chunk[:end]
        if end >= 0:
            self.messages.append(self.partial.decode("utf-8", "replace"))
            self.partial = b""

    def close(self):
        self.x11.XCloseDisplay(self.display)


def x_windows_of(pid, env):
    found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "^Quorvale$"],
                           env=env, capture_output=True, text=True, timeout=10).stdout.split()
    return found


def x_property(window_id, name, env, format_spec=None):
    command = ["xprop", "-id", window_id, "-notype"]
    if format_spec:
        command += ["-f", name, format_spec, " = $0+"]
    result = subprocess.run(command + [name], env=env, capture_output=True, text=True, timeout=10)
    return result.stdout.strip()


def wm_class(window_id, env):
    """The (instance, class) pair of a window, or None."""
    text = x_property(window_id, "WM_CLASS", env)
    names = re.findall(r'"([^"]*)"', text)
    return tuple(names) if len(names) == 2 else None


def net_wm_icons(window_id, env):
    """The images in a window's _NET_WM_ICON: (width, height, visible pixels)
    each; None when an image runs past the property's end."""
    text = x_property(window_id, "_NET_WM_ICON", env, "32c")
    if "=" not in text:
        return []
    values = [int(value) for value in re.findall(r"\d+", text.split("=", 1)[1])]
    images = []
    at = 0
    while at + 2 <= len(values):
        width, height = values[at], values[at + 1]
        pixels = values[at + 2:at + 2 + width * height]
        if width == 0 or height == 0 or len(pixels) != width * height:
            return None
        images.append((width, height, sum(1 for argb in pixels if argb >> 24)))
        at += 2 + width * height
    return images


# --- the window through AT-SPI ------------------------------------------------

def timed(what, call):
    started = time.monotonic()
    value = call()
    if (time.monotonic() - started) * 1000 >= ATSPI_TIMEOUT_MS - 50:
        raise SessionError(f"AT-SPI gave no answer to {what} within {ATSPI_TIMEOUT_MS} ms")
    return value


def box_text(box):
    Atspi.Accessible.clear_cache(box)
    return timed("a box's text", lambda: box.queryText().getText(0, -1))


def ping_through_window(frame):
    """Sets the boxes to ADDRESS and presses "Ping" the way a screen reader
    does; gives the report. Presses nothing unless the boxes hold ADDRESS."""
    boxes, button, label = atspi_window.controls(frame)
    octets = ADDRESS.split(".")
    for box, octet in zip(boxes, octets):
        timed("setting a box", lambda b=box, o=octet: b.queryEditableText().setTextContents(o))
    typed = [box_text(box) for box in boxes]
    if typed != octets:
        raise SessionError(f"the boxes hold {typed}, not {octets}: not pressing Ping")
    action = button.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    if "Press" not in names:
        raise SessionError(f"the button offers no Press action, only {names}")
    timed("pressing Ping", lambda: action.doAction(names.index("Press")))
    deadline = time.monotonic() + REPORT_LIMIT_S
    while time.monotonic() < deadline:
        Atspi.Accessible.clear_cache(label)
        report = timed("the label's text", lambda: label.name) or ""
        if report.startswith("Reply from "):
            return report
        time.sleep(0.1)
    raise SessionError(f"the label showed no report within {REPORT_LIMIT_S} s")


# --- the sessions ----------------------------------------------------------------

class Session:
    """One display set-up and one run of the program in it."""

    def __init__(self, name, work_dir, x11, wayland, platform):
        self.name = name
        self.dir = os.path.join(work_dir, name)
        self.x11, self.wayland, self.platform = x11, wayland, platform
        self.processes = []
        self.program_log = os.path.join(self.dir, "program.log")

    def environment(self):
        """What a desktop session hands a program it starts, and no more: no
        display the session does not offer, and an icon theme without ours."""
        home, runtime, data = (os.path.join(self.dir, sub) for sub in ("home", "run", "share"))
        for path in (home, runtime, data):
            os.makedirs(path, mode=0o700, exist_ok=True)
        env = {"HOME": home, "XDG_RUNTIME_DIR": runtime, "XDG_DATA_DIRS": data,
               "XDG_DATA_HOME": data, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8",
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
        for kept in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"):
            if kept in os.environ:
                env[kept] = os.environ[kept]
        if self.platform is not None:
            env["QT_QPA_PLATFORM"] = self.platform
        return env

    def start_displays(self, env):
        if self.x11:
            xvfb, display = start_xvfb(self.dir)
            self.processes.append(xvfb)
            env["DISPLAY"] = display
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        if self.wayland:
            weston, socket_name = start_weston(env["XDG_RUNTIME_DIR"],
                                               os.path.join(self.dir, "weston.log"))
            self.processes.append(weston)
            env["WAYLAND_DISPLAY"] = socket_name
            env["WAYLAND_DEBUG"] = "1"  # the requests the window sends, on stderr

    def start_program(self, program, env):
        with open(self.program_log, "w") as log_file:
            process = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                       stdout=log_file, stderr=log_file)
        self.processes.append(process)
        return process

    def wayland_requests(self):
        with open(self.program_log, errors="replace") as log_file:
            return log_file.read()

    def stop(self):
        for process in reversed(self.processes):
            stop(process)
        self.processes.clear()


def check_x11_identity(checks, session, pid, env, entry, listener, startup_id):
    windows = x_windows_of(pid, env)
    checks.check(session.name, "the window is an X11 window", bool(windows), f"windows {windows}")
    if not windows:
        return
    classes = [wm_class(window, env) for window in windows]
    wanted_class = entry.get("StartupWMClass")
    checks.check(session.name, f"WM_CLASS class is the entry's StartupWMClass \"{wanted_class}\"",
                 wanted_class is not None
                 and any(c is not None and c[1] == wanted_class for c in classes),
                 f"WM_CLASS {classes}")
    icons = [net_wm_icons(window, env) for window in windows]
    drawn = [images for images in icons if images and all(visible > 0 for _, _, visible in images)]
    checks.check(session.name, "_NET_WM_ICON holds the built-in icon, drawn, at 16, 32, 64 and 128 px",
                 any(ICON_SIZES <= {(width, height) for width, height, _ in images}
                     for images in drawn),
                 "sizes " + str([[(w, h) for w, h, _ in images] for images in icons if images]))
    messages = listener.collect(2.0)
    checks.check(session.name, "the start-up notification was ended when the window appeared",
                 any(m.startswith("remove:") and startup_id in m for m in messages),
                 f"messages {messages}")


# A request as WAYLAND_DEBUG prints it: "xdg_toplevel@12.set_app_id(...)" in
# libwayland 1.21 (Debian 12), "xdg_toplevel#12.set_app_id(...)" in 1.23 (13).
TOPLEVEL_REQUEST = r"xdg_toplevel[@#]\d+\."


def check_wayland_identity(checks, session, entry_id):
    requests = session.wayland_requests()
    app_ids = re.findall(TOPLEVEL_REQUEST + r'set_app_id\("([^"]*)"\)', requests)
    checks.check(session.name, f"the xdg_toplevel's app id is \"{entry_id}\"",
                 app_ids == [entry_id], f"set_app_id {app_ids}")
    # Fixed: the last minimum and maximum sizes agree, and are the window's
    # size plus at most the frame of the decorations Qt draws itself where
    # the compositor draws none (Qt 6.8 on weston: 6 by 33 px; Qt 6.4 sends
    # the bare size).
    bounds = {}
    for bound in ("min", "max"):
        sizes = re.findall(TOPLEVEL_REQUEST + rf"set_{bound}_size\((\d+), (\d+)\)", requests)
        bounds[bound] = tuple(map(int, sizes[-1])) if sizes else None
    fixed = bounds["min"] is not None and bounds["min"] == bounds["max"]
    checks.check(session.name, "the toplevel cannot be resized (its last minimum and maximum sizes agree)",
                 fixed, f"sizes {bounds}")
    frame = (bounds["min"][0] - WINDOW_SIZE[0], bounds["min"][1] - WINDOW_SIZE[1]) if fixed else None
    checks.check(session.name, f"the toplevel's size is {WINDOW_SIZE} and at most a decoration frame",
                 frame is not None and 0 <= frame[0] <= MAX_FRAME[0] and 0 <= frame[1] <= MAX_FRAME[1],
                 f"sizes {bounds}, frame {frame}")


def run_session(checks, session, program, entry_id, entry):
    """Runs one session; gives the report the window showed, or None."""
    os.makedirs(session.dir, exist_ok=True)
    env = session.environment()
    listener = None
    try:
        session.start_displays(env)
        startup_id = f"qv-desktop-{os.getpid()}-{session.name}_TIME0"
        if session.x11:
            listener = StartupListener(env["DISPLAY"])
            env["DESKTOP_STARTUP_ID"] = startup_id
        program_process = session.start_program(program, env)
        frame = atspi_window.find_frame(program_process.pid, STARTUP_LIMIT_S)
        if session.wayland:
            check_wayland_identity(checks, session, entry_id)
            checks.check(session.name, "the window is not an X11 window",
                         not session.x11 or not x_windows_of(program_process.pid, env))
        else:
            check_x11_identity(checks, session, program_process.pid, env, entry, listener,
                               startup_id)
        report = ping_through_window(frame)
        checks.check(session.name, "the program is still running after the click",
                     program_process.poll() is None)
        return report
    except (SessionError, atspi_window.WindowError, subprocess.SubprocessError, OSError,
            gi.repository.GLib.Error) as error:
        checks.check(session.name, "the session ran", False, str(error))
        return None
    finally:
        if listener is not None:
            listener.close()
        session.stop()


def check_report(checks, session_name, report):
    lines = re.split(r"\r?\n", report)
    ok = (len(lines) == 3 and lines[0] == f"Reply from {ADDRESS}" and lines[1] == "Status Success!"
          and re.fullmatch(r"Time = \d+ ms", lines[2]) is not None)
    checks.check(session_name, "pinging 127.0.0.1 through AT-SPI reports success", ok, repr(report))


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    program, entry_path, work_dir = sys.argv[1:]
    entry_id, entry = read_entry(entry_path)
    checks = Checks()
    sessions = [
        # Where only X11 is offered the toolkit falls back to it by itself.
        Session("x11-only", work_dir, x11=True, wayland=False, platform=None),
        Session("wayland-only", work_dir, x11=False, wayland=True, platform="wayland;xcb"),
        # A Wayland desktop also runs Xwayland: the window goes native.
        Session("both-offered", work_dir, x11=True, wayland=True, platform=None),
    ]
    reports = {}
    for session in sessions:
        report = run_session(checks, session, program, entry_id, entry)
        if report is not None:
            check_report(checks, session.name, report)
            reports[session.name] = report
    # The time line may differ by a millisecond between runs; the rest of
    # the report must agree word for word.
    distinct = {re.sub(r"Time = \d+ ms", "Time = N ms", report) for report in reports.values()}
    checks.check("all", "the report reads the same in every session",
                 len(reports) == len(sessions) and len(distinct) == 1, repr(reports))
    print(f"{checks.failed} check(s) failed" if checks.failed else "all checks passed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
