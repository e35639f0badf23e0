#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Drives the installed program as a user does and checks what it shows and sends.

Runs inside the client network namespace and inside its own D-Bus session
(run_e2e.py sets both up, with the router and test hosts around it). It starts
Xvfb and the program, clicks the "Ping" button with real X pointer events,
types into the octet boxes with real key events, reads the window through
AT-SPI as a screen reader does, and reads the two tcpdump captures (the
router's client-side interface, and every interface of the client) to see
what went on the wire for each click.

Needs Debian's /usr/bin/python3 for pyatspi. Exit status: 0 when every
check passed, 1 otherwise; each check prints one PASS or FAIL line.
"""

import argparse
import ctypes
import os
import re
import struct
import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
import pyatspi  # noqa: E402

# tools/, found through PYTHONPATH (run_e2e.py sets it).
import atspi_window  # noqa: E402
import private_x_server  # noqa: E402
import processes  # noqa: E402

CLIENT = "10.0.0.2"
ANSWERING_HOST = "192.168.1.1"
QUIET_HOST = "192.168.8.1"
HOST_UNREACHABLE = "192.168.2.1"   # the router has an "unreachable" route
NET_UNREACHABLE = "192.168.5.1"    # the router has no route at all
ROUTING_LOOP = "192.168.6.1"       # circles between the two routers
PAYLOAD = b"hello"

# Longest an AT-SPI call may wait; a call that takes this long gave no answer.
ATSPI_TIMEOUT_MS = 4000
# How long a click may take to change the label (a probe waits at most 1 s).
LABEL_DEADLINE_S = 4.0
# How long packets of one click may take to show up in a capture, and how
# long after that a capture must stay quiet.
WIRE_DEADLINE_S = 1.5
WIRE_SETTLE_S = 0.25

ICMP_ECHO_REPLY, ICMP_UNREACHABLE, ICMP_ECHO_REQUEST, ICMP_TIME_EXCEEDED = 0, 3, 8, 11


# --- reporting --------------------------------------------------------------

class Checks:
    """Counts and prints the outcome of every check."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, case, what, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        suffix = f" ({detail})" if detail else ""
        print(f"{'PASS' if ok else 'FAIL'}: {case}: {what}{suffix}", flush=True)
        return ok


class HarnessError(Exception):
    """The harness itself could not go on (no window, no X server...)."""


def log(text):
    print(f"e2e: {text}", flush=True)


# --- the wire: pcap files written by tcpdump -U -w ---------------------------

class Packet:
    """One IPv4 ICMP packet as seen on the wire."""

    def __init__(self, ip):
        header_length = (ip[0] & 0x0F) * 4
        self.ip_total_length = struct.unpack_from("!H", ip, 2)[0]
        self.source = ".".join(str(b) for b in ip[12:16])
        self.destination = ".".join(str(b) for b in ip[16:20])
        icmp = ip[header_length:self.ip_total_length]
        self.type, self.code = icmp[0], icmp[1]
        self.identifier, self.sequence = struct.unpack_from("!HH", icmp, 4)
        self.data = bytes(icmp[8:])
        self.quoted = None
        if self.type in (ICMP_UNREACHABLE, ICMP_TIME_EXCEEDED) and len(self.data) >= 28:
            # An error quotes the offending IP header and the first 8 bytes
            # of its ICMP message: our echo request's type, identifier, sequence.
            inner = self.data
            inner_length = (inner[0] & 0x0F) * 4
            if len(inner) >= inner_length + 8:
                self.quoted = {
                    "destination": ".".join(str(b) for b in inner[16:20]),
                    "protocol": inner[9],
                    "type": inner[inner_length],
                    "identifier": struct.unpack_from("!H", inner, inner_length + 4)[0],
                    "sequence": struct.unpack_from("!H", inner, inner_length + 6)[0],
                }

    def __str__(self):
        return (f"{self.source} > {self.destination} type {self.type}/{self.code} "
                f"id {self.identifier} seq {self.sequence} data {self.data[:16]!r}")


LINK_HEADER = {1: 14, 113: 16, 276: 20}   # Ethernet, Linux cooked v1 and v2


def ipv4_of_frame(link_type, frame):
    offset = LINK_HEADER.get(link_type)
    if offset is None or len(frame) < offset + 20:
        return None
    ether_type = {1: frame[12:14], 113: frame[14:16], 276: frame[0:2]}[link_type]
    if ether_type != b"\x08\x00":
        return None
    ip = frame[offset:]
    if ip[0] >> 4 != 4 or ip[9] != 1:
        return None
    if len(ip) < (ip[0] & 0x0F) * 4 + 8:
        return None
    return ip


def read_capture(path):
    """Every complete ICMP packet in a pcap file that tcpdump may still be writing."""
    try:
        with open(path, "rb") as capture:
            content = capture.read()
    except FileNotFoundError:
        return []
    if len(content) < 24:
        return []
    magic = content[:4]
    endian = {b"\xd4\xc3\xb2\xa1": "<", b"\xa1\xb2\xc3\xd4": ">",
              b"\x4d\x3c\xb2\xa1": "<", b"\xa1\xb2\x3c\x4d": ">"}.get(magic)
    if endian is None:
        raise HarnessError(f"{path} is not a pcap file")
    link_type = struct.unpack_from(endian + "I", content, 20)[0]
    packets, offset = [], 24
    while offset + 16 <= len(content):
        captured = struct.unpack_from(endian + "I", content, offset + 8)[0]
        if offset + 16 + captured > len(content):
            break  # a record tcpdump is still writing
        ip = ipv4_of_frame(link_type, content[offset + 16:offset + 16 + captured])
        if ip is not None:
            packets.append(Packet(ip))
        offset += 16 + captured
    return packets


class Wire:
    """Packets of one capture from a mark on, waited for with a deadline."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def set_mark(self):
        self.mark = len(read_capture(self.path))

    def since_mark(self, wanted=None):
        """Packets since the mark: once `wanted(packets)` holds (or the deadline
        passed), and after a quiet spell that would catch any extra packet."""
        deadline = time.monotonic() + WIRE_DEADLINE_S
        packets = read_capture(self.path)[self.mark:]
        while wanted is not None and not wanted(packets) and time.monotonic() < deadline:
            time.sleep(0.02)
            packets = read_capture(self.path)[self.mark:]
        time.sleep(WIRE_SETTLE_S)
        return read_capture(self.path)[self.mark:]


# --- sockets of the client namespace ------------------------------------------

def open_icmp_sockets():
    """Inodes of the datagram ICMP sockets and raw ICMP sockets now open in
    this network namespace (the program is the only one that opens them)."""
    def table(path, want_protocol_port):
        inodes = []
        with open(path) as proc_table:
            for line in proc_table.readlines()[1:]:
                fields = line.split()
                if len(fields) < 10:
                    continue
                local_port = fields[1].split(":")[1]
                if want_protocol_port and int(local_port, 16) != 1:
                    continue
                inodes.append(fields[9])
        return inodes
    return {"datagram": table("/proc/net/icmp", False), "raw": table("/proc/net/raw", True)}


def allow_datagram_icmp(allow):
    # Per network namespace; read when a socket is opened, so it takes
    # effect from the next click on.
    with open("/proc/sys/net/ipv4/ping_group_range", "w") as sysctl:
        sysctl.write("0 2147483647" if allow else "1 0")


# --- the X server and real input ----------------------------------------------

class XInput:
    """Pointer buttons through the XTest extension, synchronised with the
    server so that the moment of the release is known to the microsecond."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XTranslateCoordinates.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong)]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise HarnessError(f"cannot open X display {display_name}")

    def to_screen(self, window_id, x, y):
        """Screen position of point (x, y) of an X window, as the X server
        has the window now (the window's own idea of its place may lag)."""
        screen_x, screen_y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not self.x11.XTranslateCoordinates(self.display, window_id,
                                              self.x11.XDefaultRootWindow(self.display), x, y,
                                              ctypes.byref(screen_x), ctypes.byref(screen_y),
                                              ctypes.byref(child)):
            raise HarnessError(f"X window {window_id} is not on the screen")
        return screen_x.value, screen_y.value

    def move_to(self, x, y):
        """Moves the pointer to screen position (x, y) of screen 0."""
        self.xtst.XTestFakeMotionEvent(self.display, 0, x, y, 0)
        self.x11.XSync(self.display, 0)

    def press(self):
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.x11.XSync(self.display, 0)

    def release(self):
        """Releases button 1; gives the monotonic time once the server has it."""
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XSync(self.display, 0)
        return time.monotonic()

    def close(self):
        self.x11.XCloseDisplay(self.display)


def xdotool(*arguments):
    done = subprocess.run(["xdotool", *arguments], timeout=10, text=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise HarnessError(f"xdotool {' '.join(arguments)} failed: {done.stderr.strip()}")


def start_x_server(work_dir):
    """An Xvfb only this run can talk to (see private_x_server); gives the
    server process and the display name."""
    try:
        return private_x_server.start_in(work_dir, 1000 + os.getpid() % 4000)
    except private_x_server.XServerError as error:
        raise HarnessError(str(error)) from error


# --- the window through AT-SPI -------------------------------------------------

def timed_call(what, call):
    started = time.monotonic()
    value = call()
    took = time.monotonic() - started
    if took * 1000 >= ATSPI_TIMEOUT_MS - 50:
        raise HarnessError(f"AT-SPI gave no answer to {what} within {ATSPI_TIMEOUT_MS} ms")
    return value


class Window:
    """The program's window as a screen reader sees it."""

    def __init__(self, window_id, frame):
        self.window_id = window_id
        self.frame = frame
        self.boxes, self.button, self.label = atspi_window.controls(frame)

    @staticmethod
    def extents(control, coordinates=pyatspi.WINDOW_COORDS):
        box = control.queryComponent().getExtents(coordinates)
        return box.x, box.y, box.width, box.height

    def centre_on_screen(self, pointer, control):
        x, y, width, height = self.extents(control)
        return pointer.to_screen(int(self.window_id), x + width // 2, y + height // 2)

    def label_text(self):
        # Never from libatspi's cache: every read is a round trip to the
        # program, answered only when its event loop is free again.
        Atspi.Accessible.clear_cache(self.label)
        return timed_call("the label's name", lambda: self.label.name)

    def box_texts(self):
        def text_of(box):
            Atspi.Accessible.clear_cache(box)
            return box.queryText().getText(0, -1)
        return [timed_call("a box's text", lambda b=box: text_of(b)) for box in self.boxes]

    def button_text(self):
        return timed_call("the button's name", lambda: self.button.name)

    def focused(self, control):
        Atspi.Accessible.clear_cache(control)
        return control.getState().contains(pyatspi.STATE_FOCUSED)

    def click(self, pointer, control):
        """A real click in the middle of the control; gives the moment the
        X server had the release."""
        pointer.move_to(*self.centre_on_screen(pointer, control))
        pointer.press()
        return pointer.release()

    def type_octets(self, pointer, octets):
        """Types each octet into its box as a user does: click into the box,
        select its text, type the new text (or delete it)."""
        for box, text in zip(self.boxes, octets):
            self.click(pointer, box)
            xdotool("key", "ctrl+a")
            if text:
                xdotool("type", "--delay", "5", text)
            else:
                xdotool("key", "BackSpace")


def find_window(program_pid, limit_s=30):
    """The program's top-level window in the AT-SPI tree, and its X window."""
    deadline = time.monotonic() + limit_s
    frame = atspi_window.find_frame(program_pid, limit_s)
    while time.monotonic() < deadline:
        window_ids = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(program_pid), "--name", "^Quorvale$"],
            stdout=subprocess.PIPE, text=True, timeout=10).stdout.split()
        if window_ids:
            return Window(window_ids[-1], frame)
        time.sleep(0.2)
    raise HarnessError(f"the window named Quorvale was not shown on the X screen within {limit_s} s")


# --- the cases --------------------------------------------------------------------

def report_lines(text):
    return re.split(r"\r?\n", text)


def expected_report(address, status):
    return [f"Reply from {address}", f"Status {status}"]


class Session:
    def __init__(self, window, pointer, router_wire, client_wire, checks):
        self.window = window
        self.pointer = pointer
        self.router_wire = router_wire
        self.client_wire = client_wire
        self.checks = checks
        self.last_route_error_click = -ROUTE_ERROR_SPACING_S

    def space_route_errors(self):
        """Keeps probes that the router answers from its route lookup apart.

        The kernel rate-limits those answers per source host (a small burst,
        then about one a second: net.ipv4.route.error_cost, error_burst),
        apart from net.ipv4.icmp_ratelimit. A run once lost the second of two
        such answers about a second apart, so they are kept further apart."""
        wait = self.last_route_error_click + ROUTE_ERROR_SPACING_S - time.monotonic()
        if wait > 0:
            time.sleep(wait)

    def set_octets(self, case, octets):
        self.window.type_octets(self.pointer, octets)
        # The key events and the AT-SPI reads travel on different connections:
        # give the window a moment to handle what is still queued.
        deadline = time.monotonic() + 2
        shown = self.window.box_texts()
        while shown != list(octets) and time.monotonic() < deadline:
            time.sleep(0.05)
            shown = self.window.box_texts()
        self.checks.check(case, "the boxes show what was typed", shown == list(octets),
                          f"typed {list(octets)}, shown {shown}")

    def click(self):
        """One real click on "Ping"; gives the moment of the release."""
        return self.window.click(self.pointer, self.window.button)

    def wait_for_new_label(self, previous, released_at, while_waiting=None):
        """Polls the label from right after the release until it differs from
        `previous`. Gives the text and the milliseconds from release to the
        answer that showed the new text."""
        if while_waiting is not None:
            while_waiting()
        deadline = released_at + LABEL_DEADLINE_S
        while True:
            text = self.window.label_text()
            answered_at = time.monotonic()
            if text != previous or answered_at > deadline:
                return text, (answered_at - released_at) * 1000

    def check_report(self, case, text, address, status, time_rule):
        lines = report_lines(text)
        self.checks.check(case, f"the label reads \"Reply from {address}\" / \"Status {status}\"",
                          lines[:2] == expected_report(address, status), f"label {text!r}")
        time_line = lines[2] if len(lines) > 2 else ""
        match = re.fullmatch(r"Time = (-?[0-9]+) ms", time_line)
        self.checks.check(case, "the third line is \"Time = <ms> ms\" and there is no fourth",
                          match is not None and len(lines) == 3, f"lines {lines}")
        if match is not None:
            rule_name, rule = time_rule
            self.checks.check(case, f"the time shown {rule_name}", rule(int(match.group(1))),
                              time_line)

    def check_no_socket_left_open(self, case):
        sockets = open_icmp_sockets()
        self.checks.check(case, "no ICMP socket stays open after the click",
                          not sockets["datagram"] and not sockets["raw"], f"{sockets}")

    def check_requests(self, case, packets, address, count):
        requests = [p for p in packets if p.type == ICMP_ECHO_REQUEST]
        self.checks.check(case, f"{count} echo request(s) from {CLIENT} to {address}",
                          len(requests) == count
                          and all(p.source == CLIENT and p.destination == address for p in requests),
                          "; ".join(str(p) for p in requests) or "none")
        self.checks.check(case, "each request carries exactly the 5 data bytes \"hello\"",
                          bool(requests) and all(p.data == PAYLOAD and p.ip_total_length == 20 + 8 + 5
                                                 for p in requests),
                          "; ".join(f"data {p.data!r}" for p in requests))
        return requests

    def network_case(self, case, address, status, answer, time_rule, socket_kind,
                     timing_window_ms=None, route_error=False):
        """Types the address (unless it is shown already), clicks once, and
        checks the label, the time it took, the wire and the socket used.

        `answer` names what the wire must show besides the request: "reply",
        None, or an ICMP error as (type, code). `route_error` marks an error
        that the router's route lookup gives (rate limited)."""
        octets = address.split(".")
        if self.window.box_texts() != octets:
            self.set_octets(case, octets)
        previous = self.window.label_text()
        self.router_wire.set_mark()
        sockets_during_probe = {}

        def sample_sockets():
            # The probe to the quiet host lasts a second: look at the socket it
            # holds while it waits (the label poll that follows still answers
            # only when the probe is over).
            if timing_window_ms is not None:
                time.sleep(0.3)
                sockets_during_probe.update(open_icmp_sockets())

        if route_error:
            self.space_route_errors()
        released_at = self.click()
        if route_error:
            self.last_route_error_click = released_at
        text, elapsed_ms = self.wait_for_new_label(previous, released_at, sample_sockets)
        self.check_report(case, text, address, status, time_rule)
        if timing_window_ms is not None:
            low, high = timing_window_ms
            self.checks.check(case, f"the label changed {low} ms or more and under {high} ms "
                              "after the mouse release", low <= elapsed_ms < high,
                              f"{elapsed_ms:.1f} ms")
            other_kind = "raw" if socket_kind == "datagram" else "datagram"
            self.checks.check(case, f"the probe used a {socket_kind} ICMP socket",
                              len(sockets_during_probe.get(socket_kind, [])) == 1
                              and not sockets_during_probe.get(other_kind),
                              f"open while waiting: {sockets_during_probe}")
        else:
            log(f"{case}: label changed {elapsed_ms:.1f} ms after the release")

        def complete(packets):
            return any(p.type == ICMP_ECHO_REQUEST for p in packets) and (
                answer is None or any(p.type != ICMP_ECHO_REQUEST for p in packets))
        packets = self.router_wire.since_mark(complete)
        requests = self.check_requests(case, packets, address, 1)
        answers = [p for p in packets if p.type != ICMP_ECHO_REQUEST]
        if answer == "reply":
            ok = (len(answers) == 1 and answers[0].type == ICMP_ECHO_REPLY
                  and answers[0].source == address and answers[0].destination == CLIENT
                  and len(requests) == 1
                  and (answers[0].identifier, answers[0].sequence)
                  == (requests[0].identifier, requests[0].sequence))
            self.checks.check(case, f"one echo reply from {address} to that request", ok,
                              "; ".join(str(p) for p in answers) or "none")
        elif answer is None:
            self.checks.check(case, "no answer at all on the wire", not answers,
                              "; ".join(str(p) for p in answers))
        else:
            error_type, error_code = answer
            ok = (len(answers) == 1 and (answers[0].type, answers[0].code) == answer
                  and answers[0].destination == CLIENT and answers[0].quoted is not None
                  and len(requests) == 1
                  and answers[0].quoted["destination"] == address
                  and (answers[0].quoted["identifier"], answers[0].quoted["sequence"])
                  == (requests[0].identifier, requests[0].sequence))
            self.checks.check(case, f"one ICMP {error_type}/{error_code} to the client "
                              "quoting that request", ok,
                              "; ".join(str(p) for p in answers) or "none")
        self.check_no_socket_left_open(case)
        self.check_boxes_kept(case, octets)

    def check_boxes_kept(self, case, octets):
        shown = self.window.box_texts()
        self.checks.check(case, "the boxes still show what was typed", shown == list(octets),
                          f"{shown}")

    def two_clicks_in_a_row(self, case, socket_kind):
        octets = ANSWERING_HOST.split(".")
        if self.window.box_texts() != octets:
            self.set_octets(case, octets)
        self.router_wire.set_mark()
        reports = []
        for click_number in (1, 2):
            self.click()
            # Both clicks give the same text, so wait for the wire instead:
            # once the reply is there the probe is over, and the label read
            # is answered when the click handler has returned.
            self.router_wire.since_mark(
                lambda packets: sum(p.type == ICMP_ECHO_REPLY for p in packets) >= click_number)
            reports.append(self.window.label_text())
            if click_number == 1:
                sockets_between_clicks = open_icmp_sockets()
        for text in reports:
            self.check_report(case, text, ANSWERING_HOST, "Success!", TIME_IS_A_ROUND_TRIP)
        self.checks.check(case, "the second report replaced the first (three lines, not six)",
                          len(report_lines(reports[1])) == 3, repr(reports[1]))
        packets = self.router_wire.since_mark()
        requests = self.check_requests(case, packets, ANSWERING_HOST, 2)
        replies = [p for p in packets if p.type == ICMP_ECHO_REPLY]
        self.checks.check(case, "two echo replies, one for each request",
                          sorted((p.identifier, p.sequence) for p in replies)
                          == sorted((p.identifier, p.sequence) for p in requests)
                          and len(replies) == 2,
                          "; ".join(str(p) for p in packets))
        self.checks.check(case, "each request has its own sequence number",
                          len({p.sequence for p in requests}) == len(requests) == 2,
                          f"{[p.sequence for p in requests]}")
        # With no ICMP socket open between the clicks, the second request
        # needed a handle of its own.
        self.checks.check(case, "two handles: the first click's socket was closed before "
                          "the second click", not any(sockets_between_clicks.values()),
                          f"open between the clicks: {sockets_between_clicks}")
        if socket_kind == "datagram":
            # The kernel gives each datagram ICMP socket its own identifier:
            # two identifiers show two sockets on the wire too.
            self.checks.check(case, "two handles: each request came from its own socket",
                              len({p.identifier for p in requests}) == len(requests) == 2,
                              f"identifiers {[p.identifier for p in requests]}")
        self.check_no_socket_left_open(case)

    def enter_keys_case(self, case):
        """Return and keypad Enter pressed for real in the first box and on
        the button: each press sends one request and shows its report, and
        the focus stays where the key was pressed."""
        octets = ANSWERING_HOST.split(".")
        if self.window.box_texts() != octets:
            self.set_octets(case, octets)
        self.window.click(self.pointer, self.window.boxes[0])
        self.router_wire.set_mark()
        presses = [(self.window.boxes[0], "the first box", "Return"),
                   (self.window.boxes[0], "the first box", "KP_Enter"),
                   (self.window.button, "\"Ping\"", "Return"),
                   (self.window.button, "\"Ping\"", "KP_Enter")]
        for number, (control, where, key) in enumerate(presses, start=1):
            if control is self.window.button and not self.window.focused(control):
                xdotool("key", "shift+Tab")  # from the first box back to the button
            self.checks.check(case, f"the focus is on {where} before {key}",
                              self.window.focused(control))
            xdotool("key", key)
            self.router_wire.since_mark(
                lambda packets, n=number: sum(p.type == ICMP_ECHO_REPLY for p in packets) >= n)
            self.check_report(case + f" ({key} on {where})", self.window.label_text(), ANSWERING_HOST,
                              "Success!", TIME_IS_A_ROUND_TRIP)
            self.checks.check(case, f"the focus stays on {where} after {key}",
                              self.window.focused(control))
        packets = self.router_wire.since_mark()
        requests = self.check_requests(case, packets, ANSWERING_HOST, len(presses))
        self.checks.check(case, "each press's request has its own sequence number",
                          len({p.sequence for p in requests}) == len(presses),
                          f"{[p.sequence for p in requests]}")
        self.check_boxes_kept(case, octets)

    def unknown_response_case(self, case, octets):
        self.set_octets(case, octets)
        address = ".".join(octets)
        previous = self.window.label_text()
        self.router_wire.set_mark()
        self.client_wire.set_mark()
        released_at = self.click()
        text, elapsed_ms = self.wait_for_new_label(previous, released_at)
        log(f"{case}: label changed {elapsed_ms:.1f} ms after the release")
        self.check_report(case, text, address, "Unknown Response", TIME_IS_ZERO)
        client_packets = self.client_wire.since_mark()
        router_packets = self.router_wire.since_mark()
        self.checks.check(case, "nothing at all on the wire, not even on the client's loopback",
                          not client_packets and not router_packets,
                          "; ".join(str(p) for p in client_packets + router_packets))
        self.check_no_socket_left_open(case)
        self.check_boxes_kept(case, octets)

    def at_start(self, case):
        self.checks.check(case, "the boxes show 192, 168, 1, 1 from left to right",
                          self.window.box_texts() == ["192", "168", "1", "1"],
                          f"{self.window.box_texts()}")
        label = self.window.label_text()
        self.checks.check(case, "the label is empty", label == "", repr(label))
        self.checks.check(case, "the button reads \"Ping\"", self.window.button_text() == "Ping",
                          repr(self.window.button_text()))
        # There is no window manager: give the window the input focus as one
        # would, then ask which control has the keyboard focus.
        xdotool("windowfocus", "--sync", self.window.window_id)
        deadline = time.monotonic() + 3
        while not self.window.focused(self.window.button) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.checks.check(case, "the keyboard focus is on \"Ping\"",
                          self.window.focused(self.window.button)
                          and not any(self.window.focused(box) for box in self.window.boxes))
        packets = self.client_wire.since_mark() + self.router_wire.since_mark()
        self.checks.check(case, "nothing on the wire", not packets,
                          "; ".join(str(p) for p in packets))


TIME_IS_ZERO = ("is 0", lambda ms: ms == 0)
TIME_IS_A_ROUND_TRIP = ("is a round trip of 0 to 999 ms", lambda ms: 0 <= ms < 1000)
TIME_ANY = ("is a number", lambda ms: True)

# The probe waits 1000 ms; what it takes past that (closing the handle,
# drawing the label, answering AT-SPI) must stay well under a tenth of that.
TIMEOUT_WINDOW_MS = (1000, 1100)
# Comfortably more than the one second a router needs between route errors.
ROUTE_ERROR_SPACING_S = 1.3


def run_network_cases(session, socket_kind):
    suffix = f" [{socket_kind} socket]"
    session.network_case("default octets, click" + suffix, ANSWERING_HOST, "Success!", "reply",
                         TIME_IS_A_ROUND_TRIP, socket_kind)
    session.two_clicks_in_a_row("two clicks in a row" + suffix, socket_kind)
    session.network_case("the quiet host" + suffix, QUIET_HOST, "Request Timed Out", None,
                         TIME_ANY, socket_kind, timing_window_ms=TIMEOUT_WINDOW_MS)
    session.network_case("host unreachable route" + suffix, HOST_UNREACHABLE,
                         "Destination Host Unreachable", (3, 1), TIME_ANY, socket_kind,
                         route_error=True)
    session.network_case("no route at the router" + suffix, NET_UNREACHABLE,
                         "Destination Net Unreachable", (3, 0), TIME_ANY, socket_kind,
                         route_error=True)
    session.network_case("routing loop" + suffix, ROUTING_LOOP,
                         "TimeToLive Expired Transit", (11, 0), TIME_ANY, socket_kind)


UNKNOWN_RESPONSE_CASES = [
    ("all ones 255.255.255.255", ["255", "255", "255", "255"]),
    ("all zeros 0.0.0.0", ["0", "0", "0", "0"]),
    ("empty boxes", ["", "", "", ""]),
    ("letters in every box", ["a", "b", "c", "d"]),
    # A parser that stopped at the first letter would ping the answering host.
    ("letters after the last octet", ["192", "168", "1", "1x"]),
]


def run(arguments, checks):
    server, display = start_x_server(arguments.work_dir)
    log(f"X server {display}, open to this run's cookie only")
    program = None
    pointer = None
    try:
        environment = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb",
                           QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        os.environ["DISPLAY"] = display
        Atspi.set_timeout(ATSPI_TIMEOUT_MS, 20000)
        allow_datagram_icmp(True)
        router_wire = Wire(arguments.router_capture)
        client_wire = Wire(arguments.client_capture)
        program_log = open(os.path.join(arguments.work_dir, "program.log"), "w")
        started_at = time.monotonic()
        program = subprocess.Popen([arguments.program], env=environment, stdin=subprocess.DEVNULL,
                                   stdout=program_log, stderr=program_log)
        window = find_window(program.pid)
        log(f"window readable through AT-SPI {time.monotonic() - started_at:.1f} s after start")
        pointer = XInput(display)
        window_x, window_y = pointer.to_screen(int(window.window_id), 0, 0)
        button_x, button_y, _, _ = window.extents(window.button, pyatspi.DESKTOP_COORDS)
        button_dx, button_dy, _, _ = window.extents(window.button)
        log(f"window at ({window_x}, {window_y}) on the X screen; AT-SPI places it at "
            f"({button_x - button_dx}, {button_y - button_dy})")
        session = Session(window, pointer, router_wire, client_wire, checks)

        session.at_start("at start")
        log("datagram ICMP sockets allowed in the client namespace")
        run_network_cases(session, "datagram")
        session.enter_keys_case("Return and keypad Enter pressed")
        for case, octets in UNKNOWN_RESPONSE_CASES:
            session.unknown_response_case(case, octets)

        allow_datagram_icmp(False)
        log("datagram ICMP sockets refused in the client namespace: raw fallback")
        run_network_cases(session, "raw")
        checks.check("end", "the program is still running", program.poll() is None,
                     f"exit status {program.poll()}")
    finally:
        if pointer is not None:
            pointer.close()
        for process in (program, server):
            processes.stop(process, 5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--router-capture", required=True)
    parser.add_argument("--client-capture", required=True)
    parser.add_argument("--work-dir", required=True)
    arguments = parser.parse_args()
    checks = Checks()
    try:
        run(arguments, checks)
    except (HarnessError, atspi_window.WindowError, subprocess.SubprocessError, OSError) as error:
        checks.check("harness", "the run could go on", False, str(error))
    print(f"e2e: {checks.passed} checks passed, {checks.failed} failed", flush=True)
    return 0 if checks.failed == 0 and checks.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
