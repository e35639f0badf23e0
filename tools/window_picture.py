#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Takes the picture of the Quorvale window after a successful ping.

    window_picture.py PROGRAM OUT.png

Run by tools/screenshot inside a private network namespace with loopback up
and datagram ICMP sockets open to every group, inside `dbus-run-session`.
Starts its own Xvfb (private_x_server), starts PROGRAM there
with accessibility on, sets the four boxes to 127.0.0.1 and presses "Ping"
through AT-SPI (no keyboard or pointer, so no focus frame or cursor lands in
the picture), waits for the report "Status Success!" and writes the
window's pixels, read with XGetImage, as an RGB PNG. Refuses to press when
the boxes hold anything but 127.0.0.1, so the window's initial address is
never pinged. Exits 1 when any step fails; every wait is bounded.
"""

import ctypes
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import private_x_server  # beside this script
import processes  # beside this script

ADDRESS = "127.0.0.1"
STARTUP_LIMIT_S = 30
REPORT_LIMIT_S = 10
# The report is drawn once the label has its text; a short pause lets the
# toolkit paint it before the pixels are read.
PAINT_PAUSE_S = 0.5


class PictureError(Exception):
    pass


class XImage(ctypes.Structure):
    """The head of Xlib's XImage, up to the fields read here."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("rest", ctypes.c_char * 256)]


Z_PIXMAP = 2
ALL_PLANES = ctypes.c_ulong(-1).value


def mask_shift(mask):
    return (mask & -mask).bit_length() - 1


def window_rgb_rows(display_name, window_id):
    """The window's pixels as rows of RGB bytes, read from the X server."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(XWindowAttributes)]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display_name.encode())
    if not connection:
        raise PictureError(f"cannot open display {display_name}")
    try:
        attributes = XWindowAttributes()
        if not x11.XGetWindowAttributes(connection, window_id, ctypes.byref(attributes)):
            raise PictureError(f"no window {window_id:#x}")
        width, height = attributes.width, attributes.height
        image = x11.XGetImage(connection, window_id, 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise PictureError("XGetImage gave no image")
        try:
            picture = image.contents
            if picture.bits_per_pixel != 32 or picture.depth != 24:
                raise PictureError(f"unexpected image format: {picture.bits_per_pixel} bits per "
                                   f"pixel, depth {picture.depth}")
            raw = ctypes.string_at(picture.data, picture.bytes_per_line * height)
            masks = (picture.red_mask, picture.green_mask, picture.blue_mask)
            little = picture.byte_order == 0  # LSBFirst
            rows = []
            for y in range(height):
                row = bytearray()
                line = raw[y * picture.bytes_per_line:]
                for x in range(width):
                    pixel = int.from_bytes(line[4 * x:4 * x + 4], "little" if little else "big")
                    row += bytes((pixel & mask) >> mask_shift(mask) for mask in masks)
                rows.append(bytes(row))
            return width, height, rows
        finally:
            x11.XFree(image)
    finally:
        x11.XCloseDisplay(connection)


def png_bytes(width, height, rows):
    """An 8-bit RGB PNG, no filter, no time stamp: the same pixels give the
    same bytes."""
    def chunk(kind, data):
        return (struct.pack("!I", len(data)) + kind + data
                + struct.pack("!I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack("!IIBBBBB", width, height, 8, 2, 0, 0, 0)
    pixels = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def wait_for_success(label):
    deadline = time.monotonic() + REPORT_LIMIT_S
    while time.monotonic() < deadline:
        report = label.name or ""  # a Qt label's text is its accessible name
        if report.startswith("Reply from "):
            if f"Reply from {ADDRESS}" not in report or "Status Success!" not in report:
                raise PictureError(f"the ping did not succeed: {report!r}")
            return report
        time.sleep(0.1)
    raise PictureError(f"no report within {REPORT_LIMIT_S} s")


def take(program, out_path, work_dir):
    xvfb, display = private_x_server.start_in(work_dir, 5000 + os.getpid() % 3000)
    window_program = None
    try:
        os.environ.update(DISPLAY=display, QT_QPA_PLATFORM="xcb",
                          QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Both reach the session's accessibility bus: import once it is set.
        import atspi_window  # beside this script
        window_program = subprocess.Popen([program], stdin=subprocess.DEVNULL)
        frame = atspi_window.find_frame(window_program.pid, STARTUP_LIMIT_S)
        boxes, button, label = atspi_window.controls(frame)
        for box, octet in zip(boxes, ADDRESS.split(".")):
            box.queryEditableText().setTextContents(octet)
        typed = []
        for box in boxes:
            text = box.queryText()
            typed.append(text.getText(0, text.characterCount))
        if ".".join(typed) != ADDRESS:
            raise PictureError(f"the boxes hold {typed}: not pressing Ping")
        button.queryAction().doAction(0)
        wait_for_success(label)
        time.sleep(PAINT_PAUSE_S)
        window_id = int(subprocess.run(
            ["xdotool", "search", "--pid", str(window_program.pid), "--name", "^Quorvale$"],
            check=True, timeout=10, capture_output=True, text=True).stdout.split()[0])
        width, height, rows = window_rgb_rows(display, window_id)
        with open(out_path, "wb") as out:
            out.write(png_bytes(width, height, rows))
        print(f"window_picture: {out_path}: {width}x{height}")
    finally:
        processes.stop(window_program, 5)
        processes.stop(xvfb, 5)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    program, out_path = argv[1], os.path.abspath(argv[2])
    try:
        with tempfile.TemporaryDirectory(prefix="quorvale-picture-") as work_dir:
            take(program, out_path, work_dir)
    except Exception as error:  # every failure is one line and exit 1
        print(f"window_picture: {type(error).__name__}: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
