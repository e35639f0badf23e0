#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Prints every file a running ICMP helper has mapped, one path a line.

    helper_mappings.py HELPER

Starts HELPER as the window does (a SOCK_SEQPACKET connection on
descriptor 3), waits for its "ready" answer, so that the dynamic loader
has done its work, and reads /proc/PID/maps while the helper waits for a
request. Exits 1 when the helper never says it is ready. The wait is
bounded and the helper is ended on every exit path.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import helper_connection  # noqa: E402

LIMIT_S = 5


def mapped_files(pid):
    paths = set()
    with open(f"/proc/{pid}/maps", encoding="utf-8", errors="replace") as maps:
        for line in maps:
            fields = line.split(maxsplit=5)
            if len(fields) == 6 and fields[5].startswith("/"):
                paths.add(fields[5].rstrip("\n"))
    return sorted(paths)


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    process, ours = helper_connection.start_helper(sys.argv[1], LIMIT_S)
    try:
        hello = ours.recv(64)
        if hello[:4] != b"QVA1":
            print(f"helper_mappings: the helper did not say it is ready: {hello!r}", file=sys.stderr)
            return 1
        for path in mapped_files(process.pid):
            print(path)
    except OSError as error:
        print(f"helper_mappings: {error}", file=sys.stderr)
        return 1
    finally:
        ours.close()
        process.kill()
        process.wait(timeout=LIMIT_S)
    return 0


if __name__ == "__main__":
    sys.exit(main())
