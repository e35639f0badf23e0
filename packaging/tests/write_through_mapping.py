#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes a program into a file through a shared memory mapping.

    write_through_mapping.py TARGET PROGRAM

Maps TARGET shared and stores PROGRAM's bytes at its start, the change that
write() would make but through the page cache alone, which the kernel does
not count as a write to the file's capability. Exits 3 when TARGET cannot
be opened for writing (and says why), 2 when PROGRAM does not fit.
"""

import mmap
import os
import sys


def main(target, program):
    with open(program, "rb") as source:
        code = source.read()
    try:
        fd = os.open(target, os.O_RDWR)
    except OSError as error:
        print(f"cannot open {target} for writing: {error.strerror}")
        return 3
    try:
        size = os.fstat(fd).st_size
        if len(code) > size:
            print(f"{program} ({len(code)} bytes) does not fit into {target} ({size} bytes)")
            return 2
        with mmap.mmap(fd, size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE) as mapping:
            mapping[:len(code)] = code
            mapping.flush()
    finally:
        os.close(fd)
    print(f"wrote {len(code)} bytes of {program} into {target} through a shared mapping")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(64)
    sys.exit(main(sys.argv[1], sys.argv[2]))
