# SPDX-License-Identifier: MIT
"""The Quorvale window as a screen reader sees it, through AT-SPI: the
program's top-level window found by its process, and its controls by role
and place. Shared by the drivers that check the real window (e2e/ and
packaging/tests/) and by the README's picture (window_picture.py), found
beside private_x_server (tools/, through PYTHONPATH for the tests).

Needs Debian's /usr/bin/python3 (pyatspi). pyatspi reaches the session's
accessibility bus when it is first imported, so import this module once
the session's D-Bus is set up."""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

WINDOW_NAME = "Quorvale"
# Deeper than the window's own tree (frame, filler, controls), shallow
# enough that a walk of a stranger's tree stays short.
MAX_DEPTH = 8


class WindowError(Exception):
    """The window, or one of its controls, is not there as expected."""


def descendants(node, depth=0):
    """Every accessible below `node`, bounded in depth."""
    if depth > MAX_DEPTH:
        return
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            yield child
            yield from descendants(child, depth + 1)


def find_frame(pid, limit_s):
    """The window named Quorvale of the program with this process id, polled
    for at most `limit_s` seconds."""
    deadline = time.monotonic() + limit_s
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            try:
                if application is None or application.get_process_id() != pid:
                    continue
                for frame in descendants(application):
                    if frame.name == WINDOW_NAME:
                        return frame
            except GLib.Error:  # an application that went away while we looked
                continue
        time.sleep(0.2)
    raise WindowError(f"no window named {WINDOW_NAME} on the accessibility bus within {limit_s} s")


def controls(frame):
    """The four octet boxes left to right as a user sees them, the button and
    the report label. The window lists its controls in screen order; the
    sort keeps these lookups independent of that."""
    found = list(descendants(frame))
    boxes = [c for c in found if c.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY)]
    buttons = [c for c in found if c.getRole() == pyatspi.ROLE_PUSH_BUTTON]
    # The report is the window's one label (inside a notification where Qt
    # is older than 6.8, so that screen readers speak each new one).
    labels = [c for c in found if c.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)]
    if len(boxes) != 4 or len(buttons) != 1 or len(labels) != 1:
        raise WindowError(f"expected 4 boxes, 1 button and 1 report, found "
                          f"{len(boxes)}, {len(buttons)} and {len(labels)}")
    boxes.sort(key=lambda box: box.queryComponent().getExtents(pyatspi.WINDOW_COORDS).x)
    return boxes, buttons[0], labels[0]
