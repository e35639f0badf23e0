#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's picture can still be made: tools/screenshot takes a fresh one
# of PROGRAM, which must be a whole PNG (every chunk's CRC right, the image
# data inflating to the rows its header promises) of the committed
# picture's size. The pixels are not compared: fonts differ between
# machines, and the picture is there to show the window, not to test it.
#
#   screenshot_test.sh PROGRAM COMMITTED.png
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/support/skip.sh
source "$here/../tests/support/skip.sh"
# shellcheck source=tests/support/exit_traps.sh
source "$here/../tests/support/exit_traps.sh"
[[ $# -eq 2 ]] || { echo "usage: $0 PROGRAM COMMITTED.png" >&2; exit 2; }
program=$1
committed=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-screenshot-test.XXXXXX")
remove_on_exit "$work"

status=0
"$here/../tools/screenshot" "$program" "$work/window.png" || status=$?
[[ $status -eq 77 ]] && exit 77  # the reason is printed already
[[ $status -eq 0 ]] || { echo "FAIL: tools/screenshot exited $status" >&2; exit 1; }

/usr/bin/python3 - "$work/window.png" "$committed" <<'PY'
import struct
import sys
import zlib


def read_png(path):
    """(width, height) of a whole 8-bit RGB PNG; raises ValueError otherwise."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    at, chunks = 8, []
    while at < len(data):
        if at + 12 > len(data):
            raise ValueError(f"{path}: cut short in a chunk head")
        length, kind = struct.unpack("!I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4 or \
                struct.unpack("!I", crc)[0] != zlib.crc32(kind + body) & 0xFFFFFFFF:
            raise ValueError(f"{path}: chunk {kind!r} damaged")
        chunks.append((kind, body))
        at += 12 + length
    kinds = [kind for kind, _ in chunks]
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND" or b"IDAT" not in kinds:
        raise ValueError(f"{path}: chunks {kinds}")
    width, height, depth, colour = struct.unpack("!IIBB", chunks[0][1][:10])
    if depth != 8 or colour != 2 or width == 0 or height == 0:
        raise ValueError(f"{path}: {width}x{height}, depth {depth}, colour type {colour}")
    pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    if len(pixels) != height * (1 + 3 * width):
        raise ValueError(f"{path}: {len(pixels)} bytes of image data for {width}x{height}")
    rows = [pixels[y * (1 + 3 * width) + 1:(y + 1) * (1 + 3 * width)] for y in range(height)]
    if len(set(rows)) < 2:
        raise ValueError(f"{path}: every row the same: nothing drawn")
    return width, height


try:
    made, committed = read_png(sys.argv[1]), read_png(sys.argv[2])
except (OSError, ValueError, zlib.error) as error:
    sys.exit(f"FAIL: {error}")
if made != committed:
    sys.exit(f"FAIL: the picture is {made[0]}x{made[1]}, the committed one "
             f"{committed[0]}x{committed[1]}: take it again (tools/screenshot)")
print(f"PASS: a whole {made[0]}x{made[1]} picture of the window")
PY
