#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists what an artefact is made of, one line per part, so that a diff of
two listings names the part in which two builds differ, where diffoscope is
not installed:

- a .deb: each ar member, then each member of its control and data tars
  with its mode, owner, time and the sha256 of its content;
- a .zip: each member with its time, mode, extra field and sha256;
- a PE program (.exe): the header fields that builds tend to vary (time
  stamp, checksum) and the sha256 of each section;
- anything else: its size and sha256.

    artefact_members.py FILE

It explains a difference; the byte comparison itself is the caller's.
"""

import hashlib
import io
import struct
import sys
import tarfile
import zipfile


def digest(data):
    return hashlib.sha256(data).hexdigest()


def ar_members(data):
    """The members of an ar archive (the .deb container): name, header, content."""
    if not data.startswith(b"!<arch>\n"):
        raise ValueError("not an ar archive")
    offset = 8
    while offset + 60 <= len(data):
        header = data[offset:offset + 60]
        name = header[:16].decode("ascii", "replace").strip().rstrip("/")
        size = int(header[48:58].decode("ascii").strip() or "0")
        content = data[offset + 60:offset + 60 + size]
        yield name, header[16:48].decode("ascii", "replace"), content
        offset += 60 + size + (size % 2)


def tar_lines(prefix, data):
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        for entry in archive:
            content = archive.extractfile(entry).read() if entry.isfile() else b""
            yield (f"{prefix}/{entry.name} type={entry.type.decode()} mode={entry.mode:o} "
                   f"owner={entry.uid}:{entry.gid}({entry.uname}:{entry.gname}) mtime={entry.mtime} "
                   f"size={entry.size} link={entry.linkname!r} sha256={digest(content)}")


def deb_lines(data):
    for name, header, content in ar_members(data):
        yield f"{name} ar-header={header!r} sha256={digest(content)}"
        if ".tar" in name:
            yield from tar_lines(name, content)


def zip_lines(data):
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        yield f"zip comment={archive.comment!r}"
        for info in archive.infolist():
            yield (f"{info.filename} time={info.date_time} system={info.create_system} "
                   f"attributes={info.external_attr:x} extra={info.extra.hex()} method={info.compress_type} "
                   f"sha256={digest(archive.read(info))}")


def pe_lines(data):
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        raise ValueError("not a PE program")
    sections, time_stamp = struct.unpack_from("<HI", data, header + 6)
    optional_size = struct.unpack_from("<H", data, header + 20)[0]
    checksum = struct.unpack_from("<I", data, header + 24 + 64)[0]
    yield f"PE time-stamp={time_stamp:#x} checksum={checksum:#x}"
    table = header + 24 + optional_size
    for index in range(sections):
        entry = table + 40 * index
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        size, offset = struct.unpack_from("<II", data, entry + 16)
        yield f"section {name} size={size} sha256={digest(data[offset:offset + size])}"


def lines(path, data):
    if data.startswith(b"!<arch>\n"):
        return deb_lines(data)
    if path.endswith(".zip"):
        return zip_lines(data)
    if data.startswith(b"MZ"):
        return pe_lines(data)
    return iter([f"size={len(data)} sha256={digest(data)}"])


def main(argv):
    if len(argv) != 1:
        raise SystemExit("usage: artefact_members.py FILE")
    with open(argv[0], "rb") as artefact:
        data = artefact.read()
    print(f"whole size={len(data)} sha256={digest(data)}")
    try:
        for line in lines(argv[0], data):
            print(line)
    except (ValueError, struct.error, tarfile.TarError, zipfile.BadZipFile) as error:
        print(f"cannot look inside: {error}")


if __name__ == "__main__":
    main(sys.argv[1:])
