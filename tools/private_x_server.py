# SPDX-License-Identifier: MIT
"""A private Xvfb for tests that drive a real window: a free display number
far above the ones X servers and stray DISPLAY settings use first, open only
to clients holding a fresh MIT-MAGIC-COOKIE-1, so no other program on the
machine can click, type into or replace it. Used by the README's picture
(window_picture.py), the end-to-end driver, the install tests' driver and
the Windows tests under Wine (Debian's /usr/bin/python3)."""

import contextlib
import ctypes
import os
import struct
import subprocess
import time

import processes  # beside this module

# How long the server may take to end on SIGTERM before it is killed.
STOP_LIMIT_S = 5


class XServerError(Exception):
    pass


def write_xauthority(path, number, cookie):
    """An Xauthority file holding one MIT-MAGIC-COOKIE-1 for display number."""
    def field(data):
        return struct.pack("!H", len(data)) + data
    entry = (struct.pack("!H", 0xFFFF) + field(b"") + field(str(number).encode())
             + field(b"MIT-MAGIC-COOKIE-1") + field(cookie))
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb") as auth:
        auth.write(entry)


def candidate_display_numbers(first):
    for number in range(first, first + 50):
        if not os.path.exists(f"/tmp/.X{number}-lock") and \
                not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            yield number


def x_server_answers(display):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return False
    x11.XCloseDisplay(connection)
    return True


def start(auth_path, log_path, first_number, answer_limit_s=15):
    """Starts the server and waits until a client holding the cookie can
    connect. Sets XAUTHORITY for this process and its children; gives the
    server process and the display name."""
    os.environ["XAUTHORITY"] = auth_path
    for number in candidate_display_numbers(first_number):
        write_xauthority(auth_path, number, os.urandom(16))
        display = f":{number}"
        with open(log_path, "w") as log_file:
            server = subprocess.Popen(
                ["Xvfb", display, "-auth", auth_path, "-noreset", "-nolisten", "tcp",
                 "-dpi", "96", "-screen", "0", "640x480x24"],
                stdout=log_file, stderr=log_file, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + answer_limit_s
        while server.poll() is None and time.monotonic() < deadline:
            if x_server_answers(display):
                return server, display
            time.sleep(0.05)
        if server.poll() is None:
            server.kill()
            server.wait()
            with open(log_path, errors="replace") as log_file:
                raise XServerError(f"Xvfb {display} took no client within {answer_limit_s} s; "
                                   f"its log:\n{log_file.read()}")
        # It exited: another server took the number meanwhile; try the next.
    raise XServerError("no free X display number")


def start_in(work_dir, first_number, answer_limit_s=15):
    """start() with the cookie file and the server's log in work_dir
    (Xauthority, xvfb.log)."""
    return start(os.path.join(work_dir, "Xauthority"), os.path.join(work_dir, "xvfb.log"),
                 first_number, answer_limit_s)


@contextlib.contextmanager
def running_in(work_dir, first_number, answer_limit_s=15):
    """start_in() for a `with` block: gives the display name; the server is
    stopped when the block ends, however it ends."""
    server, display = start_in(work_dir, first_number, answer_limit_s)
    try:
        yield display
    finally:
        processes.stop(server, STOP_LIMIT_S)
