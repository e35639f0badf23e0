#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Swaps two files back and forth, as another user racing a grant would.

    swap_files.py A B PRISTINE STOP_FILE SECONDS

Exchanges the names A and B atomically (renameat2 RENAME_EXCHANGE), over
and over, until STOP_FILE exists or SECONDS have passed. When B (the
swapper's own file) has gone, for example replaced by a build, it is put
back from PRISTINE. Ends with A and B as they started when it can, and
prints how many swaps it made.
"""

import ctypes
import os
import shutil
import sys
import time

AT_FDCWD = -100
RENAME_EXCHANGE = 2
MAX_SWAPS = 50_000_000

libc = ctypes.CDLL(None, use_errno=True)
libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]


def exchange(a, b):
    if libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0:
        return True
    return False


def main(a, b, pristine, stop_file, seconds):
    deadline = time.monotonic() + seconds
    encoded_a, encoded_b = os.fsencode(a), os.fsencode(b)
    swaps = 0
    while swaps < MAX_SWAPS and time.monotonic() < deadline:
        if swaps % 1000 == 0 and os.path.exists(stop_file):
            break
        if exchange(encoded_a, encoded_b):
            swaps += 1
        elif not os.path.lexists(b):
            shutil.copy(pristine, b)
        else:
            time.sleep(0.001)
    if swaps % 2 and exchange(encoded_a, encoded_b):
        swaps += 1
    print(f"{swaps} swaps")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(64)
    sys.exit(main(*sys.argv[1:5], float(sys.argv[5])))
