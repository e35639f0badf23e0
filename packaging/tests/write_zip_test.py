#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows ZIP's writer (packaging/windows/write_zip.py), run as the
build runs it: text members get CR LF line ends and programs keep their
bytes; members come in name order under one top folder with fixed modes,
the SOURCE_DATE_EPOCH time and no extra fields; two runs on sources of
other times, under another umask and time zone, give the same bytes; bad
input leaves no archive behind.

    write_zip_test.py
"""

import importlib.util
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
WRITER = REPOSITORY / "packaging" / "windows" / "write_zip.py"
EPOCH = 1797595200  # Fri, 18 Dec 2026 12:00:00 UTC

loader_spec = importlib.util.spec_from_file_location("write_zip", WRITER)
write_zip = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(write_zip)


def run_writer(folder, arguments, epoch=EPOCH, extra_environment=None, umask=None):
    environment = dict(os.environ)
    environment.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        environment["SOURCE_DATE_EPOCH"] = str(epoch)
    environment.update(extra_environment or {})
    previous = os.umask(umask) if umask is not None else None
    try:
        return subprocess.run([sys.executable, str(WRITER), *arguments], cwd=folder, env=environment,
                              capture_output=True, text=True)
    finally:
        if previous is not None:
            os.umask(previous)


class LineEnds(unittest.TestCase):
    def test_text_gets_crlf_once(self):
        rows = [
            ("lf_only", b"a\nb\n", b"a\r\nb\r\n"),
            ("crlf_already", b"a\r\nb\r\n", b"a\r\nb\r\n"),
            ("mixed", b"a\r\nb\nc\n", b"a\r\nb\r\nc\r\n"),
            ("no_final_newline", b"a\nb", b"a\r\nb"),
            ("blank_lines", b"\n\n", b"\r\n\r\n"),
            ("empty", b"", b""),
        ]
        for name, text, expected in rows:
            with self.subTest(name):
                self.assertEqual(write_zip.with_crlf(text), expected)


class MemberTimes(unittest.TestCase):
    def test_epoch_becomes_utc_within_the_zip_range(self):
        rows = [
            ("commit_time", EPOCH, (2026, 12, 18, 12, 0, 0)),
            ("odd_second", EPOCH + 61, (2026, 12, 18, 12, 1, 0)),
            ("before_1980", 0, (1980, 1, 1, 0, 0, 0)),
            ("past_2107", 2 ** 33, (2107, 12, 31, 23, 59, 58)),
        ]
        for name, epoch, expected in rows:
            with self.subTest(name):
                self.assertEqual(write_zip.zip_time(epoch), expected)


class Archive(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="qv-write-zip."))
        self.program = b"MZ\x90\x00\n\r\n\x00 bytes kept as they are\n"
        (self.folder / "quorvale.exe").write_bytes(self.program)
        (self.folder / "README.txt").write_bytes(b"Quorvale\n========\n\nPings one host.\n")
        (self.folder / "LICENSE").write_bytes(b"MIT License\n\nCopyright\n")

    def tearDown(self):
        for path in sorted(self.folder.rglob("*"), reverse=True):
            path.unlink() if path.is_file() else path.rmdir()
        self.folder.rmdir()

    def arguments(self, output="out.zip"):
        # Not in name order, so that the order in the archive is the writer's.
        return [output, "quorvale-1.0.0-win32", "--text", "README.txt", "README.txt",
                "--program", "quorvale.exe", "quorvale.exe", "--text", "LICENSE", "LICENSE.txt"]

    def write(self, **options):
        result = run_writer(self.folder, self.arguments(), **options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return (self.folder / "out.zip").read_bytes()

    def test_members_in_name_order_with_fixed_modes_time_and_no_extra_fields(self):
        self.write()
        with zipfile.ZipFile(self.folder / "out.zip") as archive:
            members = archive.infolist()
            self.assertEqual([member.filename for member in members],
                             ["quorvale-1.0.0-win32/LICENSE.txt", "quorvale-1.0.0-win32/README.txt",
                              "quorvale-1.0.0-win32/quorvale.exe"])
            modes = {member.filename.split("/")[1]: member.external_attr >> 16 for member in members}
            self.assertEqual(modes, {"LICENSE.txt": 0o100644, "README.txt": 0o100644, "quorvale.exe": 0o100755})
            for member in members:
                with self.subTest(member.filename):
                    self.assertEqual(member.date_time, (2026, 12, 18, 12, 0, 0))
                    self.assertEqual(member.extra, b"")
                    self.assertEqual(member.create_system, 3)
            self.assertEqual(archive.read("quorvale-1.0.0-win32/quorvale.exe"), self.program)
            self.assertEqual(archive.read("quorvale-1.0.0-win32/README.txt"),
                             b"Quorvale\r\n========\r\n\r\nPings one host.\r\n")
            self.assertEqual(archive.read("quorvale-1.0.0-win32/LICENSE.txt"), b"MIT License\r\n\r\nCopyright\r\n")

    def test_same_bytes_whatever_the_sources_times_umask_and_time_zone(self):
        first = self.write()
        for path in self.folder.iterdir():
            os.utime(path, (time.time() - 86400 * 400, time.time() - 86400 * 400))
        second = self.write(extra_environment={"TZ": "Asia/Tokyo"}, umask=0o077)
        self.assertEqual(first, second)

    def test_without_source_date_epoch_the_projects_own_time(self):
        self.write(epoch=None)
        expected = subprocess.run([str(REPOSITORY / "tools" / "source-date-epoch")], check=True,
                                  capture_output=True, text=True, env={"PATH": os.environ["PATH"]}).stdout
        with zipfile.ZipFile(self.folder / "out.zip") as archive:
            written = archive.infolist()[0].date_time
        self.assertEqual(written, write_zip.zip_time(int(expected)))

    def test_bad_input_leaves_no_archive(self):
        rows = [
            ("epoch_not_a_number", self.arguments(), {"epoch": "soon"}),
            ("negative_epoch", self.arguments(), {"epoch": "-5"}),
            ("name_twice", self.arguments() + ["--text", "LICENSE", "README.txt"], {}),
            ("missing_source", self.arguments() + ["--text", "NOTES", "NOTES.txt"], {}),
        ]
        for name, arguments, options in rows:
            with self.subTest(name):
                result = run_writer(self.folder, arguments, **options)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(sorted(path.name for path in self.folder.iterdir()),
                                 ["LICENSE", "README.txt", "quorvale.exe"])


if __name__ == "__main__":
    unittest.main()
