# SPDX-License-Identifier: MIT
"""Drives quorvale.exe under Wine as a user would, inside the client
namespace that run-wine-e2e made: real X pointer clicks and key presses
(xdotool, through XTest) on a private Xvfb, Return and Enter included, the
window read back by
window_reader.exe under the same Wine (WM_GETTEXT), and the router's capture
counting the echo requests that each click put on the wire.

Exit code 0 when every check passed, 1 otherwise."""

import argparse
import os
import re
import struct
import subprocess
import sys
import time

import private_x_server  # tools/, through PYTHONPATH (run-wine-e2e)
import test_network  # tests/support too
import wine_prefix  # tests/support too

LABEL_DEADLINE_S = 8
BOOT_LIMIT_S = 120
WIRE_SETTLE_S = 0.5


class HarnessError(Exception):
    pass


class Checks:
    def __init__(self):
        self.failed = 0

    def check(self, case, what, ok, detail=""):
        verdict = "ok  " if ok else "FAIL"
        suffix = f" ({detail})" if detail else ""
        print(f"wine-e2e: {verdict} {case}: {what}{suffix}", flush=True)
        if not ok:
            self.failed += 1


def echo_requests(path):
    """The destination of every echo request carrying exactly "hello" in an
    Ethernet pcap file that tcpdump may still be writing."""
    try:
        with open(path, "rb") as capture:
            content = capture.read()
    except FileNotFoundError:
        return []
    if len(content) < 24:
        return []
    endian = "<" if content[:4] in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    destinations, offset = [], 24
    while offset + 16 <= len(content):
        captured = struct.unpack_from(endian + "I", content, offset + 8)[0]
        frame = content[offset + 16:offset + 16 + captured]
        offset += 16 + captured
        if len(frame) < captured or len(frame) < 14 + 20 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        header = (ip[0] & 0x0F) * 4
        if ip[9] != 1 or len(ip) < header + 8:
            continue
        icmp = ip[header:]
        if icmp[0] == 8 and icmp[8:] == b"hello":
            destinations.append(".".join(str(b) for b in ip[16:20]))
    return destinations


class Wine:
    """Programs run in the session's Wine prefix, their Wine messages in
    the work folder's wine.log."""

    def __init__(self, prefix, work_dir):
        self.prefix = prefix
        self.env = prefix.environment()
        self.log = open(os.path.join(work_dir, "wine.log"), "w")

    def run(self, *arguments, timeout=60):
        done = subprocess.run(["wine", *arguments], env=self.env, capture_output=True,
                              text=True, timeout=timeout, stdin=subprocess.DEVNULL)
        self.log.write(done.stderr)
        return done

    def start(self, program):
        return self.prefix.start(["wine", program], env=self.env, stdout=self.log, stderr=self.log)

    def boot(self):
        if not self.prefix.boot(BOOT_LIMIT_S, output=self.log):
            raise HarnessError(f"wineboot -i did not make the Wine prefix within {BOOT_LIMIT_S} s (wine.log)")


class Form1:
    """The running window as window_reader.exe sees it."""

    def __init__(self, wine, reader):
        self.wine = wine
        self.reader = reader

    def _read(self, what):
        done = self.wine.run(self.reader, what)
        if done.returncode != 0:
            raise HarnessError(f"window_reader {what} failed: {done.stderr.strip()}")
        return [line.split(" ", 1) for line in done.stdout.splitlines() if line]

    def places(self):
        return {name: [int(n) for n in rest.split()] if name != "focus" else rest
                for name, rest in self._read("places")}

    def texts(self, what="texts"):
        texts = {}
        for fields in self._read(what):
            hex_text = fields[1] if len(fields) > 1 else ""
            texts[fields[0]] = bytes.fromhex(hex_text).decode("utf-16-be")
        return texts


def xdotool(*arguments):
    done = subprocess.run(["xdotool", *arguments], timeout=10, text=True, capture_output=True)
    if done.returncode != 0:
        raise HarnessError(f"xdotool {' '.join(arguments)} failed: {done.stderr.strip()}")


def click_at(rect):
    left, top, right, bottom = rect
    xdotool("mousemove", "--sync", str((left + right) // 2), str((top + bottom) // 2))
    xdotool("click", "1")


def set_box(rect, old_text, new_text):
    click_at(rect)
    xdotool("key", "End")
    for _ in range(len(old_text) + 1):
        xdotool("key", "BackSpace")
    if new_text:
        xdotool("type", "--delay", "10", new_text)


def wait_for_label(form, previous):
    deadline = time.monotonic() + LABEL_DEADLINE_S
    while time.monotonic() < deadline:
        texts = form.texts()
        if texts["Label1"] != previous:
            return texts
        time.sleep(0.2)
    return form.texts()


def report_pattern(address, status, time_rule):
    return re.compile("Reply from " + re.escape(address) + "\r\nStatus " + re.escape(status)
                      + "\r\nTime = " + time_rule + " ms")


# A time the system measured: a router's ICMP error is timed as a reply is,
# and on a busy machine even a hop inside this one takes a millisecond or two.
TIME_MEASURED = r"(0|[1-9][0-9]{0,2})"
CASES = [
    # name, octets, status words, time rule, requests on the wire
    ("answering host", ("192", "168", "1", "1"), "Success!", TIME_MEASURED, 1),
    ("quiet host", ("192", "168", "8", "1"), "Request Timed Out", "0", 1),
    ("unreachable route", ("192", "168", "2", "1"), "Destination Host Unreachable", TIME_MEASURED, 1),
    ("routing loop", ("192", "168", "6", "1"), "TimeToLive Expired Transit", TIME_MEASURED, 1),
    ("all ones", ("255", "255", "255", "255"), "Unknown Response", "0", 0),
    ("all zeros", ("0", "0", "0", "0"), "Unknown Response", "0", 0),
    ("letters", ("a", "b", "c", "d"), "Unknown Response", "0", 0),
]


def check_start(form, checks):
    places = form.places()
    checks.check("start", "client area 269 x 78", places["client"] == [269, 78],
                 str(places["client"]))
    origin = places["Command1"]
    expected = {"Command1": (0, 0, 57, 17), "Text2": (64, 0, 33, 19),
                "Text3": (96, 0, 33, 19), "Text4": (128, 0, 33, 19),
                "Text5": (160, 0, 33, 19), "Label1": (0, 24, 249, 57)}
    for name, (dx, dy, width, height) in expected.items():
        left, top, right, bottom = places[name]
        got = (left - origin[0], top - origin[1], right - left, bottom - top)
        checks.check("start", f"{name} at its place", got == (dx, dy, width, height), str(got))
    checks.check("start", "the focus is on the button", places["focus"] == "Command1",
                 places["focus"])
    texts = form.texts()
    shown = [texts[n] for n in ("Command1", "Text2", "Text3", "Text4", "Text5", "Label1")]
    checks.check("start", "initial texts", shown == ["Ping", "192", "168", "1", "1", ""],
                 str(texts))
    # What a screen reader names each box, read through MSAA from another
    # process as Narrator would.
    names = form.texts("names")
    heard = [names[n] for n in ("Text2", "Text3", "Text4", "Text5")]
    checks.check("start", "the boxes' accessible names",
                 heard == ["First octet", "Second octet", "Third octet", "Fourth octet"], str(names))
    return places


def check_tab_order(form, places, checks):
    click_at(places["Label1"])  # activates the window; the label takes no focus
    order = []
    for _ in range(5):
        xdotool("key", "Tab")
        order.append(form.places()["focus"])
    checks.check("keys", "Tab visits Text2..Text5 and returns to the button",
                 order == ["Text2", "Text3", "Text4", "Text5", "Command1"], str(order))
    xdotool("key", "shift+Tab")
    back = form.places()["focus"]
    xdotool("key", "Tab")
    checks.check("keys", "Shift+Tab goes back", back == "Text5", back)


def check_enter_keys(form, places, capture, checks):
    """Return and the keypad's Enter ping, one request per press, from the
    focused Ping button and from a box: Ping is the dialog's default button.
    Each press changes the destination, so each report is a new text."""
    texts = form.texts()
    for box, octet in zip(("Text2", "Text3", "Text4", "Text5"), ("192", "168", "1", "1")):
        if texts[box] != octet or box == "Text5":
            set_box(places[box], texts[box], octet)
    xdotool("key", "Tab")  # from the last box, Text5, to the button
    presses = [
        # case, the box typed in first (None: the focused button), key, octet
        ("Return on Ping", None, "Return", "1"),
        ("Return in the third box", "Text4", "Return", "2"),
        ("keypad Enter in the third box", "Text4", "KP_Enter", "1"),
    ]
    for name, box, key, third in presses:
        before_texts = form.texts()
        if box is not None:
            # Away first: a pointer already on the box never reports the move
            # that click_at waits for.
            left, top, right, bottom = places["Label1"]
            xdotool("mousemove", "--sync", str((left + right) // 2), str((top + bottom) // 2))
            set_box(places[box], before_texts[box], third)
        checks.check(name, "the focus is where the key goes", form.places()["focus"] == (box or "Command1"))
        address = f"192.168.{third}.1"
        before = len(echo_requests(capture))
        xdotool("key", key)
        label = wait_for_label(form, before_texts["Label1"])["Label1"]
        checks.check(name, f"the label reports {address}", label.startswith(f"Reply from {address}\r\n"),
                     repr(label))
        time.sleep(WIRE_SETTLE_S)
        sent = echo_requests(capture)[before:]
        checks.check(name, "one request on the wire", sent == [address], str(sent))


def run(arguments):
    checks = Checks()
    server, display = private_x_server.start(
        os.path.join(arguments.work_dir, "Xauthority"),
        os.path.join(arguments.work_dir, "xvfb.log"), first_number=1500 + os.getpid() % 500)
    os.environ["DISPLAY"] = display  # for xdotool, and Wine's programs
    try:
        # The prefix's programs end before the X server does, so that none
        # of them reports its lost display.
        with wine_prefix.WinePrefix("wine-e2e-prefix") as prefix:
            return drive(Wine(prefix, arguments.work_dir), arguments, checks)
    finally:
        server.terminate()
        server.wait(timeout=10)


def drive(wine, arguments, checks):
    """The checks on the window, in a booted prefix: 0 when all passed."""
    began = time.monotonic()
    wine.boot()
    print(f"wine-e2e: Wine prefix made in {time.monotonic() - began:.1f} s", flush=True)
    program = wine.start(arguments.program)
    form = Form1(wine, arguments.reader)
    places = check_start(form, checks)
    check_tab_order(form, places, checks)

    texts = form.texts()
    for name, octets, status, time_rule, requests in CASES:
        address = ".".join(octets)
        for box, octet in zip(("Text2", "Text3", "Text4", "Text5"), octets):
            if texts[box] != octet:
                set_box(places[box], texts[box], octet)
        typed = form.texts()
        checks.check(name, "the boxes hold what was typed",
                     [typed[b] for b in ("Text2", "Text3", "Text4", "Text5")] == list(octets))
        before = len(echo_requests(arguments.capture))
        click_at(places["Command1"])
        texts = wait_for_label(form, typed["Label1"])
        label = texts["Label1"]
        matches = report_pattern(address, status, time_rule).fullmatch(label) is not None
        checks.check(name, f"label reads {status!r}", matches, repr(label))
        time.sleep(WIRE_SETTLE_S)
        sent = echo_requests(arguments.capture)[before:]
        checks.check(name, f"{requests} request(s) with \"hello\" on the wire",
                     sent == [address] * requests, str(sent))
    check_enter_keys(form, places, arguments.capture, checks)
    texts = form.texts()
    heard = form.texts("names")["Label1"]
    checks.check("end", "a screen reader reads the last report", heard == texts["Label1"], repr(heard))
    checks.check("end", "the program still runs", program.poll() is None)
    return 0 if checks.failed == 0 else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--work-dir", required=True)
    # A stop from run-wine-e2e's time limit ends the prefix too.
    test_network.exit_on_signals()
    try:
        return run(parser.parse_args())
    except (HarnessError, private_x_server.XServerError, subprocess.SubprocessError,
            OSError) as error:
        print(f"wine-e2e: FAIL: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
