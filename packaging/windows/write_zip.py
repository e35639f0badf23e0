#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the Windows ZIP so that two builds of one source give the same
bytes: members in name order under one top folder, every member dated
SOURCE_DATE_EPOCH (tools/source-date-epoch when the environment does not set
it), fixed Unix modes, no owners and no extra fields. Text members get CR LF
line ends, which Notepad before Windows 10 1809 needs to show their lines.

    write_zip.py OUTPUT TOP_FOLDER [--program SOURCE NAME]... [--text SOURCE NAME]...

It checks no content: whatever the sources hold goes in, the text members
with their line ends changed.
"""

import argparse
import os
import stat
import subprocess
import sys
import time
import zipfile

PROGRAM_MODE = 0o755
TEXT_MODE = 0o644
# The first and last instants a ZIP member's MS-DOS date and time can hold.
EARLIEST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)
LATEST_ZIP_TIME = (2107, 12, 31, 23, 59, 58)


def source_date_epoch():
    value = os.environ.get("SOURCE_DATE_EPOCH")
    if value is None:
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "source-date-epoch")
        value = subprocess.run([script], check=True, capture_output=True, text=True).stdout.strip()
    if not value.isdigit():
        raise SystemExit(f"write_zip: SOURCE_DATE_EPOCH is not a number: {value!r}")
    return int(value)


def zip_time(epoch):
    """The member time of an epoch as a ZIP holds it: in UTC, so that the
    time zone of the build does not show, in whole pairs of seconds, within
    the range of an MS-DOS date."""
    if epoch >= 2 ** 32:
        return LATEST_ZIP_TIME
    year, month, day, hour, minute, second = tuple(time.gmtime(epoch))[:6]
    moment = (year, month, day, hour, minute, second - second % 2)
    return min(max(moment, EARLIEST_ZIP_TIME), LATEST_ZIP_TIME)


def with_crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def member(name, data, mode, date_time):
    info = zipfile.ZipInfo(name, date_time=date_time)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so that unzip restores the modes
    info.external_attr = (stat.S_IFREG | mode) << 16
    return info, data


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Writes a reproducible ZIP.")
    parser.add_argument("output")
    parser.add_argument("top_folder")
    parser.add_argument("--program", nargs=2, action="append", default=[], metavar=("SOURCE", "NAME"))
    parser.add_argument("--text", nargs=2, action="append", default=[], metavar=("SOURCE", "NAME"))
    return parser.parse_args(argv)


def main(argv):
    arguments = parse_arguments(argv)
    date_time = zip_time(source_date_epoch())
    members = []
    for kinds, mode, convert in ((arguments.program, PROGRAM_MODE, bytes), (arguments.text, TEXT_MODE, with_crlf)):
        for source, name in kinds:
            with open(source, "rb") as source_file:
                members.append(member(f"{arguments.top_folder}/{name}", convert(source_file.read()), mode, date_time))
    names = [info.filename for info, _ in members]
    if len(set(names)) != len(names):
        raise SystemExit(f"write_zip: a member name comes twice: {names}")
    members.sort(key=lambda entry: entry[0].filename.encode())

    partial = arguments.output + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for info, data in members:
            archive.writestr(info, data, compresslevel=9)
    os.chmod(partial, TEXT_MODE)
    os.replace(partial, arguments.output)


if __name__ == "__main__":
    main(sys.argv[1:])
