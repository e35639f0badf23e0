#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Starts the installed ICMP helper as the window does and checks it.

    helper_status.py HELPER

Run as the unprivileged test user in a namespace that refuses datagram ICMP
sockets. Starts HELPER with a SOCK_SEQPACKET connection on descriptor 3,
waits for its "ready" answer, and reads /proc/PID/status while the helper
waits for a request: no capability in any set, NoNewPrivs 1, Seccomp 2
(filter). Then one request to 127.0.0.1 must come back as Success with our
payload. Prints what it saw; exits 1 on the first mismatch. Every wait is
bounded and the helper is ended on every exit path.
"""

import struct
import subprocess
import sys

import helper_connection  # tests/support, found through PYTHONPATH

LIMIT_S = 5
PAYLOAD = b"hello"
ZERO_SET = "0000000000000000"


class CheckError(Exception):
    pass


def request_to_loopback():
    # helper_protocol.h: magic, destination, time-out, reply size, options, payload.
    return (b"QVQ1" + bytes([127, 0, 0, 1]) + struct.pack("<II", 1000, 280)
            + bytes([0, 0, 0, 0]) + struct.pack("<H", len(PAYLOAD)) + PAYLOAD)


def status_fields(pid):
    fields = {}
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def check(helper):
    process, ours = helper_connection.start_helper(helper, LIMIT_S)
    try:
        hello = ours.recv(64)
        if hello[:5] != b"QVA1\x02":
            raise CheckError(f"the helper did not say it is ready: {hello!r}")
        fields = status_fields(process.pid)
        seen = {name: fields.get(name) for name in ("CapInh", "CapPrm", "CapEff", "CapAmb", "NoNewPrivs", "Seccomp")}
        print("helper waiting for a request:", " ".join(f"{k}={v}" for k, v in seen.items()))
        for name in ("CapInh", "CapPrm", "CapEff", "CapAmb"):
            if seen[name] != ZERO_SET:
                raise CheckError(f"{name} is {seen[name]} while the helper waits")
        if seen["NoNewPrivs"] != "1" or seen["Seccomp"] != "2":
            raise CheckError("the helper runs without no_new_privs or without its seccomp filter")
        ours.send(request_to_loopback())
        answer = ours.recv(8192)
        if answer[:5] != b"QVA1\x00" or len(answer) < 16 + 32 + len(PAYLOAD):
            raise CheckError(f"no result for the request: {answer[:16]!r}")
        record = answer[16:]
        status = struct.unpack_from("<i", record, 4)[0]
        if status != 0 or record[32:32 + len(PAYLOAD)] != PAYLOAD:
            raise CheckError(f"the probe to 127.0.0.1 gave status {status}")
        print("probe through the helper: Success")
    finally:
        ours.close()
        process.kill()
        process.wait(timeout=LIMIT_S)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    try:
        check(sys.argv[1])
    except (CheckError, OSError, subprocess.SubprocessError) as error:
        print(f"helper_status: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
