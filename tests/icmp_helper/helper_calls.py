#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the helper under strace and prints, one a line and sorted, the
system calls it made after loading its seccomp filter, with those the
filter refused marked "refused". The helper answers two loopback probes
sent at once, one that times out, a refused address, a malformed request and the hang-up, so
that every path of its service loop runs. Run as root, in a network
namespace of the caller's own with its loopback up.

    helper_calls.py HELPER STRACE_LOG"""

import os
import re
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from helper_connection import start_helper  # noqa: E402

LIMIT_S = 5


def request(destination, timeout_ms=1000, payload=b"hello"):
    """A request as the window sends it (platform/linux/helper/helper_protocol.h)."""
    return (b"QVQ1" + bytes(destination) + struct.pack("<II", timeout_ms, 284) + bytes(4) +
            struct.pack("<H", len(payload)) + payload)


def ask(ours, message):
    ours.send(message)
    if ours.recv(8192)[:4] != b"QVA1":
        raise SystemExit("the helper gave no answer")


def drive(helper, log):
    process, ours = start_helper(helper, LIMIT_S, ["strace", "-f", "-qq", "-o", log, "--"])
    try:
        hello = ours.recv(4096)
        if hello[:5] != b"QVA1\x02":
            raise SystemExit(f"the helper did not say it was ready: {hello!r}")
        # Two at once: the second waits for the spacing between probes.
        ours.send(request((127, 0, 0, 1)))
        ask(ours, request((127, 0, 0, 1)))
        if ours.recv(8192)[:4] != b"QVA1":
            raise SystemExit("the helper gave no answer")
        # Unanswered from now on (this namespace's own setting): a probe
        # that waits out its time-out.
        with open("/proc/sys/net/ipv4/icmp_echo_ignore_all", "w", encoding="ascii") as setting:
            setting.write("1")
        ask(ours, request((127, 0, 0, 1), timeout_ms=20))
        ask(ours, request((0, 0, 0, 0)))
        ask(ours, b"QVQ1 too short")
    finally:
        ours.close()
        process.wait(LIMIT_S)


def calls_after_filter(log):
    calls = set()
    loaded = False
    for line in open(log, encoding="utf-8"):
        match = re.match(r"\d+\s+(\w+)\((.*)", line)
        if not match:
            continue
        name, rest = match.groups()
        if not loaded:
            # The load that succeeded: libseccomp first tries what the
            # kernel supports, with calls that fail.
            loaded = rest.rstrip().endswith(") = 0") and (
                (name == "seccomp" and rest.startswith("SECCOMP_SET_MODE_FILTER"))
                or (name == "prctl" and rest.startswith("PR_SET_SECCOMP")))
            continue
        calls.add(name + (" refused" if "= -1 EPERM" in rest else ""))
    if not loaded:
        raise SystemExit("no seccomp filter was loaded")
    return calls


def main():
    helper, log = sys.argv[1:3]
    drive(helper, log)
    for call in sorted(calls_after_filter(log)):
        print(call)


if __name__ == "__main__":
    main()
